#pragma once

#include "PhotoServiceProcess.h"

#include <QDeadlineTimer>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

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

// Runs Action from the event loop once the service has received a request
// whose path starts with PathPrefix: with a slow fault holding the answer, the
// transfer is then certainly under way. It watches the service's request log
// until the deadline, and fails the test when no such request arrives by then.
class TOnServiceRequest {
  public:
    TOnServiceRequest(QString PathPrefix, std::function<void()> Action, int DeadlineMs = 10000);
    bool Done() const { return FDone; }

  private:
    void Check();

    QString FPathPrefix;
    std::function<void()> FAction;
    QDeadlineTimer FDeadline;
    QTimer FWatch;
    bool FDone = false;
};
