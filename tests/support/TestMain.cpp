#include <gtest/gtest.h>

#include <clocale>
#include <csignal>

int main(int argc, char** argv)
{
    std::setlocale(LC_ALL, "C.UTF-8");
    // Writes to a closed socket or pipe must fail with EPIPE, not end the test run.
    std::signal(SIGPIPE, SIG_IGN);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
