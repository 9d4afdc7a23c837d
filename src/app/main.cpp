#include "app/QuillaroApp.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    quillaro::QuillaroApp quillaro(app);
    return app.exec();
}
