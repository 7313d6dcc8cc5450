#pragma once
// Events are callbacks that may be left unassigned; firing an unassigned
// event does nothing.
//
// A handler may assign a new handler to the very event that is running it,
// or clear it, and a handler may fire its own event again.  The running
// callable must outlive all of that, so it is shared: copies of a callback
// share one callable, and a call holds a reference to it for its duration.
// That makes running a handler cost two counter updates where a copy of a
// general function object would copy the callable each time, which matters
// on paths that fire events for every received line.
//
// The counter is not atomic: an object's events are assigned, copied and
// fired on the thread the object belongs to, as everything of its event
// loop is.
#include <cstddef>
#include <functional>
#include <type_traits>
#include <utility>

namespace orv {

template <class R, class... Args>
class Callback {
public:
    Callback() noexcept = default;
    Callback(std::nullptr_t) noexcept {}

    // Anything callable with the arguments; an empty function object or a
    // null function pointer leaves the callback unassigned.
    template <class F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, Callback> && std::is_invocable_r_v<R, std::decay_t<F>&, Args...>)
    Callback(F&& callable)
    {
        using Stored = std::decay_t<F>;
        if constexpr (std::is_pointer_v<Stored> || std::is_member_pointer_v<Stored> || IsFunction<Stored>::value) {
            if (!callable)
                return;
        }
        FHolder = new Holder<std::decay_t<F>>(std::forward<F>(callable));
    }

    Callback(const Callback& other) noexcept : FHolder(other.FHolder) { Retain(FHolder); }
    Callback(Callback&& other) noexcept : FHolder(std::exchange(other.FHolder, nullptr)) {}
    // Takes its argument by value, so that the old callable is released
    // only after the new one is in place: releasing it may run the
    // destructor of something a handler holds.
    Callback& operator=(Callback other) noexcept
    {
        std::swap(FHolder, other.FHolder);
        return *this;
    }
    Callback& operator=(std::nullptr_t) noexcept
    {
        Callback().swap(*this);
        return *this;
    }
    ~Callback() { Release(FHolder); }

    void swap(Callback& other) noexcept { std::swap(FHolder, other.FHolder); }
    explicit operator bool() const noexcept { return FHolder != nullptr; }
    friend bool operator==(const Callback& callback, std::nullptr_t) noexcept { return !callback; }

    // Calling an unassigned callback is an error, as for any function
    // object; Fire is the call that lets an unassigned event pass.
    R operator()(Args... args) const
    {
        if (!FHolder)
            throw std::bad_function_call();
        const Pin pin(FHolder);
        return FHolder->Call(std::forward<Args>(args)...);
    }

private:
    struct HolderBase {
        virtual ~HolderBase() = default;
        virtual R Call(Args... args) = 0;
        std::size_t References = 1;
    };
    template <class F>
    struct Holder final : HolderBase {
        template <class G>
        explicit Holder(G&& callable) : Callable(std::forward<G>(callable))
        {
        }
        // A handler's own result is dropped where the callback returns
        // nothing, as for any function object.
        R Call(Args... args) override
        {
            if constexpr (std::is_void_v<R>)
                std::invoke(Callable, std::forward<Args>(args)...);
            else
                return std::invoke(Callable, std::forward<Args>(args)...);
        }
        F Callable;
    };
    template <class F>
    struct IsFunction : std::false_type {};
    template <class Signature>
    struct IsFunction<std::function<Signature>> : std::true_type {};

    // Keeps the callable alive while it runs.
    class Pin {
    public:
        explicit Pin(HolderBase* holder) noexcept : FHeld(holder) { Retain(FHeld); }
        ~Pin() { Release(FHeld); }
        Pin(const Pin&) = delete;
        Pin& operator=(const Pin&) = delete;

    private:
        HolderBase* FHeld;
    };

    static void Retain(HolderBase* holder) noexcept
    {
        if (holder)
            ++holder->References;
    }
    static void Release(HolderBase* holder) noexcept
    {
        if (holder && --holder->References == 0)
            delete holder;
    }

    HolderBase* FHolder = nullptr;
};

template <class... Args>
using Event = Callback<void, Args...>;

template <class F, class... Args>
void Fire(const F& event, Args&&... args)
{
    if (event)
        event(std::forward<Args>(args)...);
}

} // namespace orv
