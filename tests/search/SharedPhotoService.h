#pragma once

#include "PhotoServiceProcess.h"

#include <gtest/gtest.h>

// One photo service for the whole test program, started before the first test
// and stopped after the last (while the application object still exists).
TPhotoServiceProcess& SharedService();

// Fixture base: fails the test when the service is not running, and forgets
// the faults and requests of the test before.
class TPhotoServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(SharedService().IsRunning()) << SharedService().Error().toStdString();
        ASSERT_TRUE(SharedService().Reset());
    }
    TPhotoServiceProcess& Service() { return SharedService(); }
};

// A URL on the service's host.
inline QString ServiceUrl(const QString& PathAndQuery) {
    return SharedService().BaseUrl() + PathAndQuery;
}

// A port on 127.0.0.1 where nothing listens.
int ClosedPort();
