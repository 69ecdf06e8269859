/*
 * Supplies platform::expected and platform::unexpected, either as aliases of the standard ones or
 * as a fallback built from a variant. In the fallback, unexpected wraps an error value, and
 * expected<T, E> keeps the value at variant index 0 and the error at index 1. The void
 * specialization keeps an error and a success flag. Only value() checks and throws
 * bad_expected_access. operator* and error() on the wrong state throw std::bad_variant_access for
 * a non-void T, and for void they return a default error.
 */
#pragma once
// std::expected where the compiler offers it (g++ 12 with C++23). clang-14, which builds the fuzz
// targets, cannot use libstdc++'s <expected>, so it gets a small equivalent with the same subset of
// the interface. Code uses platform::expected / platform::unexpected only.
#include <version>
#if defined(__cpp_lib_expected) && !defined(QV_FORCE_OWN_EXPECTED)
#include <expected>
namespace platform {
template <class T, class E> using expected = std::expected<T, E>;
// A plain alias, so a single deduction works with the standard class too.
template <class E> using unexpected = std::unexpected<E>;
} // namespace platform
#else
#include <cassert>
#include <exception>
#include <type_traits>
#include <utility>
#include <variant>
namespace platform {
// Constructing a value of this type from an error is the only way to put an expected into its
// error state.
template <class E> class unexpected {
public:
    template <class U = E>
    constexpr explicit unexpected(U&& e) : e_(std::forward<U>(e)) {}
    constexpr const E& error() const& { return e_; }
    constexpr E& error() & { return e_; }
    constexpr E&& error() && { return std::move(e_); }

private:
    E e_;
};
// Lets unexpected(makeError(...)) deduce its error type from the argument, as callers do without
// naming the type.
template <class E> unexpected(E) -> unexpected<E>;

struct bad_expected_access : std::exception {
    const char* what() const noexcept override { return "bad expected access"; }
};

template <class T, class E> class expected {
public:
    using value_type = T;
    using error_type = E;
    // Success holding a value-initialised T; this constructor is only available when T is default
    // constructible.
    constexpr expected()
        requires std::is_default_constructible_v<T>
        : v_(std::in_place_index<0>) {}
    // The requires clause stops this template from taking over copies and moves of expected
    // itself. Any argument T can be built from becomes a success.
    template <class U = T>
        requires(!std::is_same_v<std::remove_cvref_t<U>, expected> &&
                 std::is_constructible_v<T, U &&>)
    constexpr expected(U&& v) : v_(std::in_place_index<0>, std::forward<U>(v)) {}
    // The error is built from unexpected<G>'s error, so a G convertible to E is accepted.
    template <class G>
    constexpr expected(const unexpected<G>& u) : v_(std::in_place_index<1>, u.error()) {}
    template <class G>
    constexpr expected(unexpected<G>&& u) : v_(std::in_place_index<1>, std::move(u).error()) {}

    constexpr bool has_value() const noexcept { return v_.index() == 0; }
    constexpr explicit operator bool() const noexcept { return has_value(); }
    // Unchecked in the sense that it does not throw bad_expected_access; on an error, std::get
    // throws std::bad_variant_access.
    constexpr T& operator*() & { return std::get<0>(v_); }
    constexpr const T& operator*() const& { return std::get<0>(v_); }
    constexpr T&& operator*() && { return std::get<0>(std::move(v_)); }
    constexpr T* operator->() { return &std::get<0>(v_); }
    constexpr const T* operator->() const { return &std::get<0>(v_); }
    constexpr T& value() & { check(); return std::get<0>(v_); }
    constexpr const T& value() const& { check(); return std::get<0>(v_); }
    constexpr T&& value() && { check(); return std::get<0>(std::move(v_)); }
    constexpr E& error() & { return std::get<1>(v_); }
    constexpr const E& error() const& { return std::get<1>(v_); }
    constexpr E&& error() && { return std::get<1>(std::move(v_)); }
    // Copies the value, or converts the fallback to T when an error is held.
    template <class U> constexpr T value_or(U&& d) const& {
        return has_value() ? **this : static_cast<T>(std::forward<U>(d));
    }
    // Two objects are equal when they hold the same alternative with equal contents, so a value
    // never equals an error.
    friend constexpr bool operator==(const expected& a, const expected& b) { return a.v_ == b.v_; }

private:
    constexpr void check() const {
        if (!has_value()) throw bad_expected_access();
    }
    // Always holds exactly one alternative: index 0 means success.
    std::variant<T, E> v_;
};

template <class E> class expected<void, E> {
public:
    using value_type = void;
    using error_type = E;
    // A default-constructed object is a success, with e_ default-constructed.
    constexpr expected() = default;
    template <class G> constexpr expected(const unexpected<G>& u) : e_(u.error()), ok_(false) {}
    template <class G> constexpr expected(unexpected<G>&& u) : e_(std::move(u).error()), ok_(false) {}
    constexpr bool has_value() const noexcept { return ok_; }
    constexpr explicit operator bool() const noexcept { return ok_; }
    constexpr void value() const {
        if (!ok_) throw bad_expected_access();
    }
    constexpr void operator*() const noexcept {}
    // On a success this returns the default-constructed E rather than failing.
    constexpr const E& error() const& { return e_; }
    constexpr E& error() & { return e_; }
    friend constexpr bool operator==(const expected& a, const expected& b) {
        // Two successes are equal whatever their e_ holds; two errors compare their errors.
        return a.ok_ == b.ok_ && (a.ok_ || a.e_ == b.e_);
    }

private:
    E e_{};
    bool ok_ = true;
};
} // namespace platform
#endif
