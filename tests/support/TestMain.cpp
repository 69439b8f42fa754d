#include "platform/MessageDialogs.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName("Framehaul");
    // A box that a test did not expect fails that test at once, where a real
    // modal box would block until the suite's time limit.
    SetDefaultMessageSink([](const TShownMessage& message) {
        ADD_FAILURE() << "unexpected message box \"" << message.Caption.toStdString()
                      << "\": " << message.Text.toStdString();
        return false;
    });
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
