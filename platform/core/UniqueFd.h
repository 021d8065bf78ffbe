#pragma once
// A file descriptor that closes itself, on every path out of the scope that opened it.

#include <unistd.h>
#include <utility>

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int Fd) noexcept : fd_(Fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& Other) noexcept : fd_(std::exchange(Other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& Other) noexcept {
        if (this != &Other) {
            reset();
            fd_ = std::exchange(Other.fd_, -1);
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }
    // Gives the descriptor up without closing it.
    int release() noexcept { return std::exchange(fd_, -1); }
    // Closes the descriptor held (its close error is not looked at; use Close for that) and holds Fd.
    void reset(int Fd = -1) noexcept {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = Fd;
    }
    // Closes the descriptor and reports close's result (0, or -1 with errno); the descriptor is gone
    // either way, EINTR included, so it is never closed twice.
    int Close() noexcept {
        const int fd = std::exchange(fd_, -1);
        return fd >= 0 ? ::close(fd) : 0;
    }

private:
    int fd_ = -1;
};
