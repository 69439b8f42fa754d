#pragma once

// Makes writes past a size fail the way they fail on a full disk (with the
// system's own words, "File too large"), while the object lives: the
// process's file size limit, with SIGXFSZ ignored so that the write returns
// its error instead of ending the process. Lift() gives the old limit back
// early, before what follows in the test writes files of its own.
//
//     TFileSizeLimit limit(4096);
//     ASSERT_TRUE(limit.IsSet());
//     ... the write that must fail ...
//     limit.Lift();

#include <csignal>

#include <sys/resource.h>

class TFileSizeLimit {
  public:
    explicit TFileSizeLimit(rlim_t Bytes) {
        if (getrlimit(RLIMIT_FSIZE, &FSaved) != 0)
            return;
        FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = FSaved;
        small.rlim_cur = Bytes;
        FSet = setrlimit(RLIMIT_FSIZE, &small) == 0;
        if (!FSet)
            std::signal(SIGXFSZ, FOldHandler);
    }
    ~TFileSizeLimit() { Lift(); }
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

    bool IsSet() const { return FSet; }

    void Lift() {
        if (!FSet)
            return;
        setrlimit(RLIMIT_FSIZE, &FSaved);
        std::signal(SIGXFSZ, FOldHandler);
        FSet = false;
    }

  private:
    rlimit FSaved{};
    void (*FOldHandler)(int) = SIG_DFL;
    bool FSet = false;
};
