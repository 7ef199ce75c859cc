#pragma once
// An owning reference to a GObject: unrefs on destruction, copies take a reference of their own.

#include <glib-object.h>

#include <utility>

namespace vu {

template<class T>
class GObjectRef {
public:
    GObjectRef() = default;
    // Takes over a reference the caller owns.
    static GObjectRef adopt(T* object) { return GObjectRef(object); }
    // Takes a new reference (sinking a floating one).
    static GObjectRef retain(T* object) { return GObjectRef(object ? static_cast<T*>(g_object_ref_sink(object)) : nullptr); }

    GObjectRef(const GObjectRef& other) : object_(other.object_ ? static_cast<T*>(g_object_ref(other.object_)) : nullptr) { }
    GObjectRef(GObjectRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) { }
    GObjectRef& operator=(GObjectRef other) noexcept
    {
        std::swap(object_, other.object_);
        return *this;
    }
    ~GObjectRef()
    {
        if (object_)
            g_object_unref(object_);
    }

    T* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    explicit GObjectRef(T* object) : object_(object) { }
    T* object_ = nullptr;
};

} // namespace vu
