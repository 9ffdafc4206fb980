#pragma once
#include <functional>
#include <memory>

namespace vantory {

// The `on…` callback properties hold their target weakly: a callback whose target is gone
// does nothing. `weakCallback(target, &T::method)` or `weakCallback(target, lambda(T&, args…))`.
template <class T, class F>
auto weakCallback(const std::shared_ptr<T>& target, F f) {
    std::weak_ptr<T> weak = target;
    return [weak, f](auto&&... args) {
        if (auto strong = weak.lock()) {
            if constexpr (std::is_member_function_pointer_v<F>) {
                ((*strong).*f)(std::forward<decltype(args)>(args)...);
            } else {
                f(*strong, std::forward<decltype(args)>(args)...);
            }
        }
    };
}

}  // namespace vantory
