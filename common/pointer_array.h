// PointerArray<T>: a growable array of owned pointers. Removing an element deletes it.
// Growth: appending when count + 1 exceeds the capacity sets the capacity to
// (count + 2) * 1.5 (integer part); the array never shrinks until removeAll.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

template <typename T>
class PointerArray {
  public:
    PointerArray() = default;
    PointerArray(const PointerArray&) = delete;
    PointerArray& operator=(const PointerArray&) = delete;
    ~PointerArray() { removeAll(); }

    // Takes ownership of `element`. Returns 0, or -1 when the array cannot grow (the element is
    // then deleted, so it never leaks).
    int append(T* element) {
        if (count_ + 1 > capacity_) {
            int32_t grown = static_cast<int32_t>((static_cast<int64_t>(count_) + 2) * 3 / 2);
            auto* bigger = static_cast<T**>(std::realloc(items_, sizeof(T*) * grown));
            if (!bigger) {
                delete element;
                return -1;
            }
            items_ = bigger;
            capacity_ = grown;
        }
        items_[count_++] = element;
        return 0;
    }

    int32_t count() const { return count_; }
    int32_t capacity() const { return capacity_; }
    T* element(int32_t i) const { return items_[i]; }
    T* operator[](int32_t i) const { return items_[i]; }

    // Deletes element i and moves the elements behind it one place down.
    void removeAt(int32_t i) {
        delete items_[i];
        std::memmove(items_ + i, items_ + i + 1, sizeof(T*) * (count_ - i - 1));
        --count_;
    }

    void removeAll() {
        for (int32_t i = 0; i < count_; ++i) delete items_[i];
        std::free(items_);
        items_ = nullptr;
        count_ = 0;
        capacity_ = 0;
    }

    // Gives up ownership of element i without deleting it (used when sorting or moving entries).
    T* release(int32_t i) {
        T* e = items_[i];
        std::memmove(items_ + i, items_ + i + 1, sizeof(T*) * (count_ - i - 1));
        --count_;
        return e;
    }

    T** begin() { return items_; }
    T** end() { return items_ + count_; }

  private:
    T** items_ = nullptr;
    int32_t count_ = 0;
    int32_t capacity_ = 0;
};
