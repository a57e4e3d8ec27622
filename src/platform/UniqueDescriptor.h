#pragma once

// An open file descriptor, closed when the value goes: the one owner the platform layer's
// descriptor-based file work holds its descriptors through.

#include <cerrno>

#include <unistd.h>

class UniqueDescriptor
{
public:
    explicit UniqueDescriptor(int fd = -1)
        : m_fd(fd)
    {
    }
    ~UniqueDescriptor() { reset(); }
    UniqueDescriptor(const UniqueDescriptor &) = delete;
    UniqueDescriptor &operator=(const UniqueDescriptor &) = delete;
    UniqueDescriptor(UniqueDescriptor &&other) noexcept
        : m_fd(other.release())
    {
    }
    UniqueDescriptor &operator=(UniqueDescriptor &&other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }

    int get() const { return m_fd; }
    bool isValid() const { return m_fd >= 0; }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    // Closes now and reports the result (a delayed write error surfaces here on some file systems).
    int close()
    {
        const int fd = release();
        return fd >= 0 && ::close(fd) != 0 ? errno : 0;
    }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};
