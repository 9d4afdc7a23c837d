/*
 * Starts Qt, then runs the event loop only for the primary instance.
 */
#include "app/QuillaroApp.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    quillaro::QuillaroApp quillaro(app);
    if (!quillaro.isPrimaryInstance())
        return 0;
    return app.exec();
}
