#include <QApplication>
#include <QMainWindow>

#include "ui/AUEditorWindows.h"
#include "ui/Palette.h"
#include "ui/PatternFilePanels.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("Quillaro");
    QApplication::setOrganizationName("Quillaro");
    quillaro::applyDarkAppearance();
    quillaro::installAUEditorWindows();
    quillaro::installPatternFilePanels();

    QMainWindow window;
    window.setWindowTitle("Quillaro");
    window.resize(1080, 740);
    window.show();
    return app.exec();
}
