#include <QApplication>
#include <QMainWindow>
#include <QPalette>
#include <QStyleFactory>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("Quillaro");
    QApplication::setOrganizationName("Quillaro");
    QApplication::setStyle(QStyleFactory::create("Fusion"));

    QPalette dark;
    dark.setColor(QPalette::Window, QColor(30, 30, 32));
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Base, QColor(22, 22, 24));
    dark.setColor(QPalette::Text, Qt::white);
    dark.setColor(QPalette::Button, QColor(45, 45, 48));
    dark.setColor(QPalette::ButtonText, Qt::white);
    QApplication::setPalette(dark);

    QMainWindow window;
    window.setWindowTitle("Quillaro");
    window.resize(1080, 740);
    window.show();
    return app.exec();
}
