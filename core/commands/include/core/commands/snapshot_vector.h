#pragma once
// Lists and texts of the command runtime that grow with the input (the points of a drawing chain, the
// tokens of the command as entered) and that every host call snapshots so it can roll back. Copies share
// their common prefix: a snapshot costs O(1), and the copy holding the longest view appends in place, so a
// chain of n points costs O(n) in all instead of O(n^2). Changing an element that a copy still sees first
// gives this copy its own storage.

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ov {

template <class T>
class SnapshotVector {
public:
    using value_type = T;
    using size_type = std::size_t;
    using const_iterator = const T*;
    using iterator = const T*;

    SnapshotVector() = default;
    SnapshotVector(std::vector<T> values)  // NOLINT: a plain list converts implicitly
        : buf_(values.empty() ? nullptr : std::make_shared<std::vector<T>>(std::move(values))),
          n_(buf_ ? buf_->size() : 0) {}
    // Built in place: going through a temporary vector makes GCC 12 warn falsely under -fsanitize=thread.
    SnapshotVector(std::initializer_list<T> values)
        : buf_(values.size() == 0 ? nullptr : std::make_shared<std::vector<T>>(values)), n_(values.size()) {}

    std::size_t size() const { return n_; }
    bool empty() const { return n_ == 0; }
    const T* data() const { return buf_ ? buf_->data() : nullptr; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + n_; }
    const T& operator[](std::size_t i) const { return (*buf_)[i]; }
    const T& front() const { return (*buf_)[0]; }
    const T& back() const { return (*buf_)[n_ - 1]; }
    operator std::span<const T>() const { return {data(), n_}; }  // NOLINT: reads like the list it is
    std::vector<T> toVector() const { return {begin(), end()}; }
    operator std::vector<T>() const { return toVector(); }  // NOLINT: a copy, as of any list

    void push_back(T value) {
        prepareAppend();
        buf_->push_back(std::move(value));
        ++n_;
    }
    void pop_back() { --n_; }
    // Keeps the first n elements (n not above the size).
    void truncate(std::size_t n) { n_ = std::min(n, n_); }
    void clear() {
        if (buf_ && buf_.use_count() == 1) {
            buf_->clear();
        } else {
            buf_.reset();
        }
        n_ = 0;
    }
    void assign(std::size_t count, const T& value) { *this = SnapshotVector(std::vector<T>(count, value)); }
    // Write access to one element.
    T& mutableAt(std::size_t i) {
        makeOwn();
        return (*buf_)[i];
    }
    T& mutableBack() { return mutableAt(n_ - 1); }

    friend bool operator==(const SnapshotVector& a, const SnapshotVector& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator==(const SnapshotVector& a, const std::vector<T>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    // After this the storage may grow at index n_ without changing what any other copy sees.
    void prepareAppend() {
        if (!buf_) {
            buf_ = std::make_shared<std::vector<T>>();
        } else if (buf_->size() != n_) {
            makeOwn();
        }
    }
    // Storage of this copy alone, holding exactly its elements.
    void makeOwn() {
        if (buf_ && buf_.use_count() == 1) {
            buf_->erase(buf_->begin() + static_cast<std::ptrdiff_t>(n_), buf_->end());
        } else {
            buf_ = std::make_shared<std::vector<T>>(begin(), end());
        }
    }

    std::shared_ptr<std::vector<T>> buf_;
    std::size_t n_ = 0;
};

// Text with the same sharing, for the command line as entered and its repeat.
class SnapshotText {
public:
    SnapshotText() = default;
    SnapshotText(std::string_view text) { append(text); }  // NOLINT: plain text converts implicitly
    SnapshotText(const char* text) : SnapshotText(std::string_view(text)) {}
    SnapshotText(const std::string& text) : SnapshotText(std::string_view(text)) {}  // NOLINT

    std::size_t size() const { return chars_.size(); }
    bool empty() const { return chars_.empty(); }
    std::string str() const { return {chars_.begin(), chars_.end()}; }
    operator std::string() const { return str(); }  // NOLINT: reads like the string it is
    std::string_view view() const { return {chars_.data(), chars_.size()}; }

    SnapshotText& operator+=(char c) {
        chars_.push_back(c);
        return *this;
    }
    SnapshotText& operator+=(std::string_view text) {
        append(text);
        return *this;
    }
    void clear() { chars_.clear(); }
    void truncate(std::size_t n) { chars_.truncate(n); }

    friend bool operator==(const SnapshotText& a, const SnapshotText& b) { return a.view() == b.view(); }
    friend bool operator==(const SnapshotText& a, std::string_view b) { return a.view() == b; }
    friend bool operator==(const SnapshotText& a, const std::string& b) { return a.view() == b; }
    friend bool operator==(const SnapshotText& a, const char* b) { return a.view() == std::string_view(b); }
    friend std::ostream& operator<<(std::ostream& out, const SnapshotText& t) { return out << t.view(); }

private:
    void append(std::string_view text) {
        for (const char c : text) chars_.push_back(c);
    }

    SnapshotVector<char> chars_;
};

}  // namespace ov
