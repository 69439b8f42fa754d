#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Framehaul");
    QLabel placeholder("Framehaul");
    placeholder.resize(320, 120);
    placeholder.show();
    return app.exec();
}
