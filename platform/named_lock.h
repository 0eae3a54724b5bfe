#pragma once
// A named lock held for the life of the process: an exclusive flock on a file of that name in
// the user's runtime folder. Other tools can test whether the program runs by trying the lock.

#include <QString>

namespace platform {

class NamedLock {
public:
    explicit NamedLock(const QString& name);
    ~NamedLock();
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;
    bool owned() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

}  // namespace platform
