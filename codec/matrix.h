#pragma once
// A row-major two-dimensional matrix over one contiguous std::vector<T>: the
// coefficient matrix (double), the quantised matrix (int16_t) and the
// dequantised one (float) of the codec.
//
// The transform of a signal too short for one frame is "the empty
// one-dimensional array": the default-made Matrix, rows() == 0 and cols() == 0,
// whose shape() is {0}. Any other matrix is two-dimensional, and its shape() is
// {rows, cols} even with no rows, as (0, 1024).

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

// Allocates without setting the elements, for storage that is filled at once
// (default-initialising, so arithmetic types are left as they are).
template <class T>
struct DefaultInitAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = DefaultInitAllocator<U>;
  };
  using std::allocator<T>::allocator;
  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

// Tag for a matrix whose every element the caller writes before reading.
struct Uninitialised {};

template <class T>
class Matrix {
 public:
  // The empty one-dimensional array.
  Matrix() = default;
  Matrix(std::size_t rows, std::size_t cols, T fill = T())
      : rows_(rows), cols_(cols), data_(rows * cols, fill) {}
  Matrix(std::size_t rows, std::size_t cols, Uninitialised) : rows_(rows), cols_(cols), data_(rows * cols) {}

  std::size_t rows() const { return rows_; }
  std::size_t cols() const { return cols_; }
  std::size_t size() const { return data_.size(); }
  bool empty() const { return data_.empty(); }
  bool one_dimensional() const { return rows_ == 0 && cols_ == 0; }
  // {0} for the empty one-dimensional array, else {rows, cols}.
  std::vector<std::size_t> shape() const {
    return one_dimensional() ? std::vector<std::size_t>{rows_} : std::vector<std::size_t>{rows_, cols_};
  }

  T& operator()(std::size_t r, std::size_t c) {
    assert(r < rows_ && c < cols_);
    return data_[r * cols_ + c];
  }
  const T& operator()(std::size_t r, std::size_t c) const {
    assert(r < rows_ && c < cols_);
    return data_[r * cols_ + c];
  }

  std::span<T> row(std::size_t r) {
    assert(r < rows_);
    return std::span<T>(data_.data() + r * cols_, cols_);
  }
  std::span<const T> row(std::size_t r) const {
    assert(r < rows_);
    return std::span<const T>(data_.data() + r * cols_, cols_);
  }

  // All values row by row.
  std::span<T> values() { return data_; }
  std::span<const T> values() const { return data_; }
  T* data() { return data_.data(); }
  const T* data() const { return data_.data(); }

  bool operator==(const Matrix&) const = default;

 private:
  std::size_t rows_ = 0;
  std::size_t cols_ = 0;
  std::vector<T, DefaultInitAllocator<T>> data_;
};
