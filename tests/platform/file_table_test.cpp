// A hashing thread's own descriptor table: it must neither hold on to the
// process's descriptors nor take them away from the other threads.

#include "platform/file_tree.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

TEST(OwnFileTable, HoldsNoneOfTheProcesssDescriptorsAndTakesNoneAway)
{
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
    std::atomic<int> stage = 0;
    std::atomic<int> opened = -1;
    std::atomic<int> seenWriteEnd = 0;
    std::thread worker([&] {
        vh::platform::useOwnFileTable();
        // The thread opens files as before, and the pipe it inherited is no
        // longer its own.
        opened = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        seenWriteEnd = ::fcntl(ends[1], F_GETFD) == -1 && errno == EBADF ? 1 : 2;
        stage = 1;
        while (stage.load() != 2)
            std::this_thread::yield();
        ::close(opened);
    });
    while (stage.load() != 1)
        std::this_thread::yield();
    EXPECT_GE(opened.load(), 0);
    EXPECT_EQ(seenWriteEnd.load(), 1);

    // Closed here while the worker runs, the pipe's write end is closed for
    // good: a copy in the worker's table would keep the reader waiting.
    EXPECT_EQ(::close(ends[1]), 0);
    pollfd reader {ends[0], POLLIN, 0};
    EXPECT_EQ(::poll(&reader, 1, 2000), 1);
    char byte;
    EXPECT_EQ(::read(ends[0], &byte, 1), 0);

    // This thread's own descriptors are untouched.
    EXPECT_EQ(::fcntl(ends[0], F_GETFD), FD_CLOEXEC);
    stage = 2;
    worker.join();
    ::close(ends[0]);
}

} // namespace
