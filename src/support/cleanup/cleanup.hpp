// A scope guard: work that runs when the scope ends, on every return, unless
// it was cancelled. Its use is the partial file that a failed step must not
// leave behind:
//
//   Cleanup remove_partial([&] { (void)fs::remove_file(partial); });
//   ... early returns of errors remove the partial ...
//   if (auto r = fs::rename(partial, final_path); !r) return fail(r.error());
//   remove_partial.cancel();  // the file is in place
#pragma once

#include <type_traits>
#include <utility>

namespace ondri {

template <typename F>
class [[nodiscard]] Cleanup {
  static_assert(std::is_invocable_v<F&>, "the cleanup is called without arguments");

 public:
  explicit Cleanup(F work) noexcept(std::is_nothrow_move_constructible_v<F>)
      : work_(std::move(work)) {}
  Cleanup(const Cleanup&) = delete;
  Cleanup& operator=(const Cleanup&) = delete;
  Cleanup(Cleanup&&) = delete;
  Cleanup& operator=(Cleanup&&) = delete;
  ~Cleanup() {
    if (armed_) work_();
  }

  // The work is no longer needed: the scope ends without it.
  void cancel() noexcept { armed_ = false; }

 private:
  F work_;
  bool armed_ = true;
};

template <typename F>
Cleanup(F) -> Cleanup<F>;

}  // namespace ondri
