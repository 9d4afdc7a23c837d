#pragma once

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace quillaro {

// A list of values whose elements are shared between copies until one copy
// changes an element (copy-on-write per element). Copying the list costs one
// reference per element, not a copy of every value, so undo snapshots and the
// sequencer's copy of a long song share every element that did not change.
//
// Not thread-safe for concurrent writes; a copy may be read on another thread
// while the original is changed on its own thread.
template <class T>
class SharedList {
public:
    using value_type = T;
    using size_type = std::size_t;

    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T*;
        using reference = const T&;

        const_iterator() = default;
        explicit const_iterator(typename std::vector<std::shared_ptr<T>>::const_iterator it) : it_(it) {}

        reference operator*() const { return **it_; }
        pointer operator->() const { return it_->get(); }
        reference operator[](difference_type n) const { return *it_[n]; }
        const_iterator& operator++() { ++it_; return *this; }
        const_iterator operator++(int) { auto old = *this; ++it_; return old; }
        const_iterator& operator--() { --it_; return *this; }
        const_iterator operator--(int) { auto old = *this; --it_; return old; }
        const_iterator& operator+=(difference_type n) { it_ += n; return *this; }
        const_iterator& operator-=(difference_type n) { it_ -= n; return *this; }
        friend const_iterator operator+(const_iterator a, difference_type n) { return a += n; }
        friend const_iterator operator+(difference_type n, const_iterator a) { return a += n; }
        friend const_iterator operator-(const_iterator a, difference_type n) { return a -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) { return a.it_ - b.it_; }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.it_ == b.it_; }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.it_ <=> b.it_; }

    private:
        typename std::vector<std::shared_ptr<T>>::const_iterator it_;
    };
    using iterator = const_iterator;

    SharedList() = default;
    SharedList(std::initializer_list<T> values)
    {
        items_.reserve(values.size());
        for (const T& v : values)
            items_.push_back(std::make_shared<T>(v));
    }
    explicit SharedList(std::vector<T> values)
    {
        items_.reserve(values.size());
        for (T& v : values)
            items_.push_back(std::make_shared<T>(std::move(v)));
    }

    size_type size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    void reserve(size_type n) { items_.reserve(n); }

    const T& operator[](size_type i) const { return *items_[i]; }
    const T& at(size_type i) const { return *items_.at(i); }
    const T& front() const { return *items_.front(); }
    const T& back() const { return *items_.back(); }
    const_iterator begin() const { return const_iterator(items_.cbegin()); }
    const_iterator end() const { return const_iterator(items_.cend()); }

    // Mutable access to one element; detaches it first when another list
    // still shares it.
    T& edit(size_type i)
    {
        auto& p = items_.at(i);
        if (p.use_count() != 1)
            p = std::make_shared<T>(*p);
        return *p;
    }

    void set(size_type i, T value) { items_.at(i) = std::make_shared<T>(std::move(value)); }
    void push_back(T value) { items_.push_back(std::make_shared<T>(std::move(value))); }
    void insert(size_type pos, T value)
    {
        items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(pos), std::make_shared<T>(std::move(value)));
    }
    void erase(size_type pos) { items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(pos)); }
    void erase(size_type first, size_type last)
    {
        items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(first),
                     items_.begin() + static_cast<std::ptrdiff_t>(last));
    }
    void pop_back() { items_.pop_back(); }
    void clear() { items_.clear(); }

    // True when element i of this list and element j of other are one stored value.
    bool sharesElement(size_type i, const SharedList& other, size_type j) const
    {
        return items_.at(i) == other.items_.at(j);
    }

    std::vector<T> toVector() const
    {
        std::vector<T> out;
        out.reserve(items_.size());
        for (const auto& p : items_)
            out.push_back(*p);
        return out;
    }

    friend bool operator==(const SharedList& a, const SharedList& b)
    {
        if (a.items_.size() != b.items_.size())
            return false;
        for (size_type i = 0; i < a.items_.size(); ++i) {
            if (a.items_[i] != b.items_[i] && !(*a.items_[i] == *b.items_[i]))
                return false;
        }
        return true;
    }

private:
    std::vector<std::shared_ptr<T>> items_;
};

} // namespace quillaro
