/*
 * Builds a naming dialog as a fixed-size column: a centred header with an optional symbol and the
 * title, an optional wrapped description, the name field, and the cancel and save buttons. The
 * dialog holds no name or visibility of its own. Edits flow into the published name and name
 * changes flow back into the field, while a false showing flag closes the dialog and every way of
 * ending writes the flag false. install creates a fresh dialog each time the flag turns true and
 * never shows two at once. The three factories describe the timeline's sheets and read the measure
 * index again when saving.
 */
#include "ui/PatternSaveSheet.h"

#include "model/TimelineModel.h"
#include "ui/Alert.h"
#include "ui/Fonts.h"
#include "ui/PaintSupport.h"
#include "ui/Palette.h"
#include "ui/SymbolIcons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillaro {

PatternSaveSheet::PatternSaveSheet(PatternSaveSheetConfiguration configuration, Published<bool>& showing,
                                   Published<std::string>& name, QWidget* parent)
    : QDialog(parent), configuration_(std::move(configuration)), showing_(showing), name_(name)
{
    setWindowTitle(configuration_.title);
    setWindowModality(Qt::WindowModal);
    // Each sheet deletes itself when closed, which is why install builds a new one every time the
    // sheet is presented.
    setAttribute(Qt::WA_DeleteOnClose);

    auto* column = new QVBoxLayout(this);
    const int padding = layoutPoints(configuration_.padding);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(layoutPoints(configuration_.spacing));
    // The dialog takes its layout's size hint and cannot be resized.
    column->setSizeConstraint(QLayout::SetFixedSize);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addStretch();
    if (!configuration_.symbolName.empty()) {
        auto* symbol = new QLabel(this);
        symbol->setPixmap(symbolPixmap(configuration_.symbolName, 14, configuration_.symbolColor, devicePixelRatioF()));
        header->addWidget(symbol);
    }
    auto* title = new QLabel(configuration_.title, this);
    title->setFont(systemFont(14, FontWeight::bold));
    header->addWidget(title);
    header->addStretch();
    column->addLayout(header);

    if (!configuration_.description.isEmpty()) {
        auto* description = new QLabel(configuration_.description, this);
        description->setFont(systemFont(12));
        description->setAlignment(Qt::AlignHCenter);
        description->setWordWrap(true);
        QPalette palette = description->palette();
        palette.setColor(QPalette::WindowText, colors::secondaryLabel());
        description->setPalette(palette);
        if (configuration_.width > 0)
            description->setFixedWidth(layoutPoints(configuration_.width - 2 * configuration_.padding));
        column->addWidget(description);
    }

    // The field starts with the current published name.
    field_ = new QLineEdit(QString::fromStdString(name_.get()), this);
    field_->setPlaceholderText(QStringLiteral("パターン名を入力"));
    field_->setFixedWidth(layoutPoints(configuration_.fieldWidth));
    column->addWidget(field_, 0, Qt::AlignHCenter);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(layoutPoints(configuration_.buttonSpacing));
    buttons->addStretch();
    cancelButton_ = new QPushButton(QString::fromUtf8(cancelButtonText), this);
    // Only the save button is the default, so Return saves even while the field has focus.
    cancelButton_->setAutoDefault(false);
    saveButton_ = new QPushButton(QStringLiteral("保存"), this);
    saveButton_->setDefault(true);
    QPalette prominent = saveButton_->palette();
    prominent.setColor(QPalette::Button, colors::blue());
    prominent.setColor(QPalette::ButtonText, colors::white());
    saveButton_->setPalette(prominent);
    buttons->addWidget(cancelButton_);
    buttons->addWidget(saveButton_);
    buttons->addStretch();
    column->addLayout(buttons);

    if (configuration_.width > 0)
        setFixedWidth(layoutPoints(configuration_.width));

    // textEdited fires only for the user's edits and not for setText, so the field update in the
    // name subscription below does not write the name back again.
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) { name_.set(text.toStdString()); });
    connect(saveButton_, &QPushButton::clicked, this, [this] { saveAndClose(); });
    connect(cancelButton_, &QPushButton::clicked, this, [this] { endSheet(); });
    // Escape, the window's close button, or close() from elsewhere.
    connect(this, &QDialog::finished, this, [this] { endSheet(); });

    subscriptions_ += name_.subscribe([this](const std::string& text) {
        const QString typed = QString::fromStdString(text);
        // Comparing first avoids resetting the field's text and cursor when the change came from
        // typing.
        if (field_->text() != typed)
            field_->setText(typed);
        updateSaveEnabled();
    });
    subscriptions_ += showing_.subscribe([this](bool shown) {
        // The visibility check keeps a sheet that is already closing from being closed a second
        // time.
        if (!shown && isVisible())
            close();
    });
    // Sets the initial enabled state for the name present at construction.
    updateSaveEnabled();
}

PatternSaveSheet::~PatternSaveSheet() = default;

void PatternSaveSheet::updateSaveEnabled()
{
    // When this option is off, the button is never disabled here. With it on, a name of "  " trims
    // to empty and disables saving.
    if (configuration_.saveNeedsNonBlankName)
        saveButton_->setEnabled(!QString::fromStdString(name_.get()).trimmed().isEmpty());
}

void PatternSaveSheet::saveAndClose()
{
    const std::string name = name_.get();
    // A name with no characters closes the sheet without saving, and so does a configuration
    // without a save function. A name of only spaces is still saved when blank names are allowed.
    if (!name.empty() && configuration_.save)
        configuration_.save(name);
    endSheet();
}

void PatternSaveSheet::endSheet()
{
    // Writing false closes the sheet through the subscription; the flag is
    // written once even when closing comes back here through finished().
    if (showing_.get())
        showing_.set(false);
    if (isVisible())
        close();
}

Subscription PatternSaveSheet::install(QWidget* host, Published<bool>& showing, Published<std::string>& name,
                                       std::function<PatternSaveSheetConfiguration()> configure)
{
    // The sheet is a QPointer, so it becomes null once the dialog deletes itself on closing.
    // showing and name are captured by reference and must outlive the returned subscription.
    auto present = [host, &showing, &name, configure = std::move(configure),
                    sheet = QPointer<PatternSaveSheet>()](bool shown) mutable {
        // A false flag is ignored here because each sheet closes itself through its own
        // subscription; a sheet that is still visible is never duplicated.
        if (!shown || (sheet && sheet->isVisible()))
            return;
        sheet = new PatternSaveSheet(configure(), showing, name, host);
        // open() shows the dialog window-modal and returns at once, without running a nested event
        // loop.
        sheet->open();
        sheet->nameField()->setFocus();
    };
    // A flag that is already true presents the sheet immediately.
    if (showing.get())
        present(true);
    return showing.subscribe(std::move(present));
}

PatternSaveSheetConfiguration PatternSaveSheet::melodyPattern(TimelineModel& timeline)
{
    const std::int64_t index = timeline.saveMelodyPatternMeasureIndex.get();
    PatternSaveSheetConfiguration c;
    c.symbolName = "music.note.list";
    c.symbolColor = colors::green();
    c.title = QStringLiteral("主旋律/アドリブパターンを保存");
    // The measure index is shown counting from one, so index 0 reads as measure 1.
    c.description = QStringLiteral("現在表示されている小節 %1 の主旋律/アドリブ配置（ポジション）を名前をつけて保存します。")
                        .arg(index + 1);
    c.width = 350;
    // The timeline is captured by reference and must outlive the sheet. The measure index is read
    // again when the user saves.
    c.save = [&timeline](const std::string& name) {
        timeline.saveNamedMelodyPattern(name, timeline.saveMelodyPatternMeasureIndex.get());
    };
    return c;
}

PatternSaveSheetConfiguration PatternSaveSheet::rhythmPattern(TimelineModel& timeline)
{
    const std::int64_t index = timeline.savePatternMeasureIndex.get();
    PatternSaveSheetConfiguration c;
    c.symbolName = "metronome.fill";
    c.symbolColor = colors::purple();
    c.title = QStringLiteral("リズムパターンを保存");
    c.description = QStringLiteral("小節 %1 のベース＋和音の弾き方パターンを名前をつけて保存します。").arg(index + 1);
    c.width = 340;
    c.save = [&timeline](const std::string& name) {
        const std::int64_t measure = timeline.savePatternMeasureIndex.get();
        const MeasureList& blocks = timeline.blocks.get();
        // An index outside the block list saves nothing, but the sheet still closes.
        if (measure < 0 || measure >= static_cast<std::int64_t>(blocks.size()))
            return;
        const MeasureBlock& block = blocks[static_cast<std::size_t>(measure)];
        // The pattern is taken from the chosen measure's subdivisions and its bass and chord
        // steps.
        timeline.saveCustomRhythmPattern(name, block.rhythmSubdivisions, block.rhythmBassSteps, block.rhythmChordSteps);
    };
    return c;
}

PatternSaveSheetConfiguration PatternSaveSheet::rhythmGuitarPattern(TimelineModel& timeline)
{
    PatternSaveSheetConfiguration c;
    c.symbolName = "waveform.path.badge.plus";
    c.symbolColor = colors::orange();
    c.title = QStringLiteral("リズム和音パターンを保存");
    c.description = QStringLiteral("画像仕様（ベース低/高、和音低/高）のリズム和音パターンを名前をつけて保存します。");
    c.width = 340;
    c.save = [&timeline](const std::string& name) {
        timeline.saveNamedRhythmGuitarPattern(name, timeline.savePatternMeasureIndex.get());
    };
    return c;
}

} // namespace quillaro
