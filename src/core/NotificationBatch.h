#pragma once

// Coalescing of watchers over a run of many assignments. Main thread only,
// like the fields it serves.

#include <functional>
#include <memory>
#include <vector>

namespace quillaro {

// A run of many assignments whose watchers need only the end result (a whole
// document written into the models, a notification per measure). While a
// batch is open, a callback made by coalesced() is only marked when notified;
// when the outermost batch closes, every marked callback still subscribed
// runs once, in the order of their first notification. Other callbacks are
// called at once as always.
class NotificationBatch {
public:
    NotificationBatch() { ++state().depth; }
    ~NotificationBatch()
    {
        if (--state().depth == 0)
            flush();
    }
    NotificationBatch(const NotificationBatch&) = delete;
    NotificationBatch& operator=(const NotificationBatch&) = delete;

    static bool isOpen() { return state().depth > 0; }

    // A callback for subscribe() or observeAll() that runs `fn` at once
    // outside a batch and once at its close inside one. Its arguments are
    // dropped: `fn` reads the fields it needs when it runs.
    static auto coalesced(std::function<void()> fn)
    {
        auto entry = std::make_shared<Entry>(Entry{std::move(fn), false});
        return [entry](const auto&...) { deliver(entry); };
    }

private:
    struct Entry {
        std::function<void()> fn;
        bool marked;
    };
    struct State {
        int depth = 0;
        // Held weakly: a callback whose subscription ends is not run.
        std::vector<std::weak_ptr<Entry>> marked;
    };
    static State& state()
    {
        static State s;
        return s;
    }
    static void deliver(const std::shared_ptr<Entry>& entry)
    {
        State& s = state();
        if (s.depth == 0) {
            entry->fn();
        } else if (!entry->marked) {
            entry->marked = true;
            s.marked.push_back(entry);
        }
    }
    static void flush()
    {
        std::vector<std::weak_ptr<Entry>> marked = std::move(state().marked);
        state().marked.clear();
        for (const std::weak_ptr<Entry>& weak : marked) {
            if (const std::shared_ptr<Entry> entry = weak.lock()) {
                entry->marked = false;
                entry->fn();
            }
        }
    }
};

} // namespace quillaro
