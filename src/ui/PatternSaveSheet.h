#pragma once

// A small window-modal sheet in which the user names a pattern taken from the
// song and stores it in a pattern library. The sheet keeps no state: it is
// shown while a published Boolean is true, its field is bound two-way to a
// published text, and both buttons end it by writing the Boolean false.
// "保存" answers Return (also while typing), "キャンセル" answers Escape.

#include "core/Published.h"

#include <QColor>
#include <QDialog>
#include <QPointer>
#include <QString>

#include <functional>
#include <string>

class QLineEdit;
class QPushButton;

namespace quillaro {

class TimelineModel;

struct PatternSaveSheetConfiguration {
    std::string symbolName;   // header symbol beside the title; empty: the title alone
    QColor symbolColor;
    QString title;
    QString description;      // below the header; empty: none
    double width = 0;         // fixed width in points; 0: fits the content
    double spacing = 16;      // between the stacked items
    double padding = 24;      // on all sides
    double fieldWidth = 260;
    double buttonSpacing = 12;
    // "保存" is disabled while the name, trimmed of white space, is empty.
    // Otherwise it is always enabled and an empty name (no characters at all)
    // closes the sheet without saving.
    bool saveNeedsNonBlankName = false;
    // Stores the pattern under a name that is not empty.
    std::function<void(const std::string& name)> save;
};

class PatternSaveSheet : public QDialog {
    Q_OBJECT
public:
    PatternSaveSheet(PatternSaveSheetConfiguration configuration, Published<bool>& showing,
                     Published<std::string>& name, QWidget* parent);
    ~PatternSaveSheet() override;

    // The three sheets of the timeline, described for the measure their
    // model's index names now.
    static PatternSaveSheetConfiguration melodyPattern(TimelineModel& timeline);
    static PatternSaveSheetConfiguration rhythmPattern(TimelineModel& timeline);
    static PatternSaveSheetConfiguration rhythmGuitarPattern(TimelineModel& timeline);

    // Presents a sheet over `host`'s window whenever `showing` turns true
    // (also at once when it is true already), configured by `configure` at
    // that moment. The sheet goes with the returned subscription or the host.
    static Subscription install(QWidget* host, Published<bool>& showing, Published<std::string>& name,
                                std::function<PatternSaveSheetConfiguration()> configure);

    // Parts, for tests.
    QLineEdit* nameField() const { return field_; }
    QPushButton* saveButton() const { return saveButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }

private:
    void saveAndClose();
    void endSheet();
    void updateSaveEnabled();

    PatternSaveSheetConfiguration configuration_;
    Published<bool>& showing_;
    Published<std::string>& name_;
    QLineEdit* field_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    SubscriptionBag subscriptions_;
};

} // namespace quillaro
