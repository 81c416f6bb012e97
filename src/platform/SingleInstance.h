#pragma once

#include <memory>

// The process-wide instances (settings, error log): made on first use and kept until the process ends. A
// failure to make one is swallowed; the caller gets no instance and goes on without. The class declares
// `friend class SingleInstance<T>;` when its constructor is private.
template<typename T> class SingleInstance
{
public:
    static T* get()
    {
        std::unique_ptr<T>& instance = holder();
        if (!instance) {
            try {
                instance.reset(new T());
            } catch (...) {
                return nullptr;
            }
        }
        return instance.get();
    }

    // For tests only: the next use makes a new instance.
    static void reset() { holder().reset(); }

private:
    static std::unique_ptr<T>& holder()
    {
        // Never destroyed: the instances outlive everything that might still report or read settings.
        static auto* instance = new std::unique_ptr<T>();
        return *instance;
    }
};
