#pragma once

// Observable fields for the models.
//
// Published<T> holds a value and notifies its subscribers on every assignment,
// also when the assigned value equals the old one; an in-place change made
// through mutate() counts as one assignment. Signal<Args...> is the bare
// subscriber list underneath, usable on its own for value-less events.
//
// Threading: main thread only. Nothing here locks; subscribe, notify and
// unsubscribe from one thread.
//
// Reentrancy: a subscriber may, during a notification, unsubscribe itself or
// others (they are not called afterwards), subscribe new callbacks (they are
// called from the next notification on), assign the field again (the nested
// notification runs to completion first; later subscribers of the outer one
// then see the newer value) and even destroy the Published (the remaining
// subscribers of that notification are skipped).
//
// The value is stored before subscribers are called, so get() inside a
// callback returns the new value.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace quillaro {

namespace detail {

struct SlotOwner {
    virtual ~SlotOwner() = default;
    virtual void disconnect(std::uint64_t id) noexcept = 0;
    virtual bool isConnected(std::uint64_t id) const noexcept = 0;
};

} // namespace detail

// Owns one connection; disconnects it when dropped or reset. Outliving the
// signal is fine: the handle then does nothing.
class [[nodiscard]] Subscription {
public:
    Subscription() noexcept = default;
    Subscription(std::weak_ptr<detail::SlotOwner> owner, std::uint64_t id) noexcept
        : owner_(std::move(owner)), id_(id) {}
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    Subscription(Subscription&& other) noexcept
        : owner_(std::move(other.owner_)), id_(std::exchange(other.id_, 0)) {}
    Subscription& operator=(Subscription&& other) noexcept
    {
        if (this != &other) {
            reset();
            owner_ = std::move(other.owner_);
            id_ = std::exchange(other.id_, 0);
        }
        return *this;
    }
    ~Subscription() { reset(); }

    void reset() noexcept
    {
        if (auto owner = owner_.lock())
            owner->disconnect(id_);
        owner_.reset();
        id_ = 0;
    }

    bool connected() const noexcept
    {
        auto owner = owner_.lock();
        return owner && owner->isConnected(id_);
    }

private:
    std::weak_ptr<detail::SlotOwner> owner_;
    std::uint64_t id_ = 0;
};

// A set of subscriptions dropped together (a watcher over several fields).
class SubscriptionBag {
public:
    SubscriptionBag() = default;
    SubscriptionBag(SubscriptionBag&&) noexcept = default;
    SubscriptionBag& operator=(SubscriptionBag&&) noexcept = default;
    SubscriptionBag(const SubscriptionBag&) = delete;
    SubscriptionBag& operator=(const SubscriptionBag&) = delete;

    void add(Subscription s) { items_.push_back(std::move(s)); }
    void add(SubscriptionBag&& other)
    {
        for (auto& s : other.items_)
            items_.push_back(std::move(s));
        other.items_.clear();
    }
    SubscriptionBag& operator+=(Subscription s)
    {
        add(std::move(s));
        return *this;
    }

    void clear() noexcept { items_.clear(); }
    std::size_t size() const noexcept { return items_.size(); }
    bool empty() const noexcept { return items_.empty(); }

private:
    std::vector<Subscription> items_;
};

template <class... Args>
class Signal {
public:
    using Callback = std::function<void(Args...)>;

    Signal() = default;
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;
    ~Signal()
    {
        if (core_)
            core_->alive = false;
    }

    Subscription subscribe(Callback fn)
    {
        if (!core_)
            core_ = std::make_shared<Core>();
        const std::uint64_t id = core_->nextId++;
        auto& list = core_->depth > 0 ? core_->added : core_->slots;
        list.push_back(Slot{id, std::move(fn), true});
        ++core_->live;
        return Subscription(std::weak_ptr<detail::SlotOwner>(core_), id);
    }

    // Number of live subscriptions.
    std::size_t subscriberCount() const noexcept { return core_ ? core_->live : 0; }

    // Returns false when a callback destroyed this signal.
    bool emit(Args... args) const
    {
        if (!core_ || core_->slots.empty())
            return true;
        // Keeps the list alive if a callback destroys this signal.
        std::shared_ptr<Core> core = core_;
        EmitScope scope{*core};
        const std::size_t n = core->slots.size();
        for (std::size_t i = 0; i < n && core->alive; ++i) {
            Slot& slot = core->slots[i];
            if (slot.connected)
                slot.fn(args...);
        }
        return core->alive;
    }

    bool operator()(Args... args) const { return emit(args...); }

private:
    struct Slot {
        std::uint64_t id;
        Callback fn;
        bool connected;
    };

    struct Core final : detail::SlotOwner {
        // Slots are never moved or erased while depth > 0: a running callback
        // lives in them. Subscriptions made meanwhile wait in `added`.
        std::vector<Slot> slots;
        std::vector<Slot> added;
        std::uint64_t nextId = 1;
        std::size_t live = 0;
        int depth = 0;
        bool dirty = false;
        bool alive = true;

        void disconnect(std::uint64_t id) noexcept override
        {
            for (auto* list : {&slots, &added}) {
                for (auto it = list->begin(); it != list->end(); ++it) {
                    if (it->id != id || !it->connected)
                        continue;
                    it->connected = false;
                    --live;
                    if (depth == 0 || list == &added)
                        list->erase(it);
                    else
                        dirty = true;
                    return;
                }
            }
        }

        bool isConnected(std::uint64_t id) const noexcept override
        {
            for (const auto* list : {&slots, &added})
                for (const auto& s : *list)
                    if (s.id == id)
                        return s.connected;
            return false;
        }

        void settle()
        {
            if (dirty) {
                std::erase_if(slots, [](const Slot& s) { return !s.connected; });
                dirty = false;
            }
            if (!added.empty()) {
                for (auto& s : added)
                    slots.push_back(std::move(s));
                added.clear();
            }
        }
    };

    struct EmitScope {
        Core& core;
        explicit EmitScope(Core& c) : core(c) { ++core.depth; }
        ~EmitScope()
        {
            if (--core.depth == 0)
                core.settle();
        }
        EmitScope(const EmitScope&) = delete;
        EmitScope& operator=(const EmitScope&) = delete;
    };

    std::shared_ptr<Core> core_;
};

template <class T>
class Published {
public:
    Published() = default;
    explicit Published(T initial) : value_(std::move(initial)) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    const T& get() const noexcept { return value_; }
    const T& operator()() const noexcept { return value_; }

    // Stores v and notifies, whether or not v equals the old value.
    void set(T v)
    {
        if (changedFrom_.subscriberCount() == 0) {
            value_ = std::move(v);
        } else {
            T previous = std::exchange(value_, std::move(v));
            if (!changedFrom_.emit(previous, value_))
                return;
        }
        changed_.emit(value_);
    }

    // Changes the value in place; one notification when fn returns (none if
    // it throws). Returns what fn returns.
    template <class F>
    decltype(auto) mutate(F&& fn)
    {
        using R = std::invoke_result_t<F, T&>;
        std::optional<T> previous;
        if (changedFrom_.subscriberCount() != 0)
            previous.emplace(value_);
        if constexpr (std::is_void_v<R>) {
            std::invoke(std::forward<F>(fn), value_);
            notifyAfterMutation(previous);
        } else {
            R result = std::invoke(std::forward<F>(fn), value_);
            notifyAfterMutation(previous);
            return result;
        }
    }

    // fn(current) after every assignment.
    Subscription subscribe(std::function<void(const T&)> fn) { return changed_.subscribe(std::move(fn)); }

    // fn(previous, current) after every assignment. Subscribers of this kind
    // run before those of subscribe(); while there is one, each assignment
    // keeps a copy of the previous value.
    Subscription subscribeChange(std::function<void(const T&, const T&)> fn)
    {
        return changedFrom_.subscribe(std::move(fn));
    }

    std::size_t subscriberCount() const noexcept
    {
        return changed_.subscriberCount() + changedFrom_.subscriberCount();
    }

private:
    void notifyAfterMutation(const std::optional<T>& previous)
    {
        if (previous && !changedFrom_.emit(*previous, value_))
            return; // destroyed by a subscriber
        changed_.emit(value_);
    }

    T value_{};
    Signal<const T&> changed_;
    Signal<const T&, const T&> changedFrom_;
};

// One callback for a fixed list of fields (Published or Signal): any
// notification of any of them calls onChange(), without a value. Dropping the
// returned bag ends the watch.
template <class... Sources>
SubscriptionBag observeAll(std::function<void()> onChange, Sources&... sources)
{
    auto shared = std::make_shared<std::function<void()>>(std::move(onChange));
    SubscriptionBag bag;
    (bag.add(sources.subscribe([shared](const auto&...) { (*shared)(); })), ...);
    return bag;
}

} // namespace quillaro
