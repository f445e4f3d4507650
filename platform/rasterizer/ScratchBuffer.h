// A growable array of plain values that is never cleared: setup writes
// every value it later reads, so growing and reusing it between draws costs
// no zero-fill and, once it has reached a draw's size, no allocation.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <type_traits>

namespace vxr {

template <typename T>
class ScratchBuffer {
    static_assert(std::is_trivially_copyable_v<T>, "values are moved by memcpy when the buffer grows");

public:
    T* data() { return data_.get(); }
    const T* data() const { return data_.get(); }
    size_t size() const { return size_; }
    void clear() { size_ = 0; }
    T& operator[](size_t i) { return data_[i]; }
    const T& operator[](size_t i) const { return data_[i]; }
    const T* begin() const { return data_.get(); }
    const T* end() const { return data_.get() + size_; }
    // Takes back the last value appended.
    void pop_back() { --size_; }

    // n more values at the end, not initialised; the pointer holds until
    // the buffer next grows.
    T* Append(size_t n) {
        if (n > capacity_ - size_) Grow(size_ + n);
        T* p = data_.get() + size_;
        size_ += n;
        return p;
    }
    // Room for n values from the start, not initialised.
    T* Resize(size_t n) {
        if (n > capacity_) Grow(n);
        size_ = n;
        return data_.get();
    }

private:
    void Grow(size_t need) {
        const size_t capacity = std::max({need, 2 * capacity_, size_t(256)});
        std::unique_ptr<T[]> grown = std::make_unique_for_overwrite<T[]>(capacity);
        if (size_) std::memcpy(grown.get(), data_.get(), size_ * sizeof(T));
        data_ = std::move(grown);
        capacity_ = capacity;
    }

    std::unique_ptr<T[]> data_;
    size_t size_ = 0, capacity_ = 0;
};

}  // namespace vxr
