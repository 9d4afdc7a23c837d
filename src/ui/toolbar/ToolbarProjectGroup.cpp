/*
 * Builds the toolbar's project controls as a row of chip buttons and keeps their looks in step
 * with the project manager, audio exporter and timeline. The constructor creates the buttons and
 * connects each click to one model call. It then subscribes refresh() to the observed values and
 * calls it once, so the first paint already matches the models. refresh() rebuilds the menu, save,
 * MP3, undo and redo chips and tooltips from the current values alone. projectMenuItems() serves
 * as the menu button's builder and reads the models afresh each time it runs.
 */
#include "ui/toolbar/ToolbarProjectGroup.h"

#include <QFileInfo>
#include <QHBoxLayout>

#include "audio/MIDIManager.h"
#include "model/AudioExporter.h"
#include "model/ProjectManager.h"
#include "model/TimelineModel.h"
#include "ui/BusySpinner.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/toolbar/ToolbarChips.h"

namespace quillaro {

namespace {

// The spinner's slot is 12 points and the spinner is 0.65 of it, 7.8 points. chipPadding equals
// ChipLook's default horizontal padding, so the slot starts where the chip's first label part
// does.
constexpr double spinnerBox = 12;
constexpr double spinnerScale = 0.65;
constexpr double chipPadding = 8;

LabelPart symbol(const char* name, double size = 11)
{
    return LabelPart::makeSymbol(name, size);
}

LabelPart text(const QString& value, double size, FontWeight weight)
{
    return LabelPart::makeText(value, systemFont(size, weight));
}

ChipLook look(QColor fill, QColor outline)
{
    ChipLook result;
    result.fill = std::move(fill);
    result.outline = std::move(outline);
    return result;
}

} // namespace

ToolbarProjectGroup::ToolbarProjectGroup(const ToolbarModels& models, QWidget* parent)
    : QWidget(parent), models_(models)
{
    setObjectName("projectGroup");
    auto* row = makeRow(this, 6);

    menuButton_ = makeChipButton("projectMenu", this);
    // The entries come from projectMenuItems() on each call of the builder, so the recent projects
    // and the revert entry reflect the state at that moment.
    menuButton_->setMenuBuilder([this] { return projectMenuItems(); });

    auto* open = makeChipButton("openButton", this);
    open->setChip(toolbarChip({symbol("folder"), text("開く", 11, FontWeight::semibold)}, 4, colors::white(),
                              look(colors::white(0.10), colors::white(0.15))));
    open->setToolTip(QStringLiteral("保存済みのプロジェクトファイル（.qlr）を開く (Ctrl+O)"));
    connect(open, &QAbstractButton::clicked, this,
            [this] { models_.project.openProject(models_.timeline, models_.fretboard, models_.midi); });

    saveButton_ = makeChipButton("saveButton", this);
    connect(saveButton_, &QAbstractButton::clicked, this, &ToolbarProjectGroup::save);

    auto* saveAs = makeChipButton("saveAsButton", this);
    saveAs->setChip(toolbarChip({symbol("square.and.arrow.down"), text("名前をつけて保存", 11, FontWeight::semibold)}, 5,
                                colors::white(), look(colors::orange(0.35), colors::orange(0.6))));
    saveAs->setToolTip(QStringLiteral("現在の状態を別名で保存 (Ctrl+Shift+S)"));
    connect(saveAs, &QAbstractButton::clicked, this,
            [this] { models_.project.saveProjectAs(models_.timeline, models_.fretboard, models_.midi); });

    mp3Button_ = makeChipButton("mp3Button", this);
    connect(mp3Button_, &QAbstractButton::clicked, this, &ToolbarProjectGroup::exportMP3);
    // The spinner is a child of the MP3 button, so its position is relative to the button and it
    // moves with it.
    spinner_ = new BusySpinner(spinnerBox * spinnerScale, colors::white(), mp3Button_);
    // x = int(8 + 12 × 0.35 / 2) = int(10.1) = 10, which centres the 7.8-point spinner in the
    // 12-point slot after the left padding. y is set in refresh() once the button's height is
    // known.
    spinner_->move(int(chipPadding + spinnerBox * (1 - spinnerScale) / 2), 0);
    spinner_->hide();

    auto* history = new QWidget(this);
    history->setObjectName("historyGroup");
    auto* historyRow = makeRow(history, 3);
    undoButton_ = makeChipButton("undoButton", history);
    redoButton_ = makeChipButton("redoButton", history);
    historyRow->addWidget(undoButton_);
    historyRow->addWidget(redoButton_);
    connect(undoButton_, &QAbstractButton::clicked, this, [this] { models_.timeline.undo(); });
    connect(redoButton_, &QAbstractButton::clicked, this, [this] { models_.timeline.redo(); });

    addCentred(row, {menuButton_, open, saveButton_, saveAs, mp3Button_, history});

    TimelineModel& t = models_.timeline;
    ProjectManager& p = models_.project;
    AudioExporter& e = models_.audioExporter;
    // Eleven values are watched. The loop flag and bounds are among them because the MP3 tooltip
    // names the repeat range.
    watches_.add(observeAll([this] { refresh(); }, p.currentProjectName, p.currentFileURL, p.hasUnsavedChanges,
                            e.isExporting, e.statusText, t.canUndo, t.canRedo, t.undoCount,
                            t.isSectionLoopEnabled, t.loopStartMeasure, t.loopEndMeasure));
    // The constructor sets no chip on the menu, save, MP3, undo or redo buttons. Without this
    // first call they would stay blank until a watched value changed.
    refresh();
}

ToolbarProjectGroup::~ToolbarProjectGroup() = default;

void ToolbarProjectGroup::refresh()
{
    const ProjectManager& project = models_.project;
    const TimelineModel& timeline = models_.timeline;
    const bool unsaved = project.hasUnsavedChanges.get();
    const bool exporting = models_.audioExporter.isExporting.get();

    // Names wider than 140 points are elided in the middle, so both the start and the end of the
    // name stay visible.
    menuButton_->setChip(toolbarChip(
        {symbol("folder.fill").inColor(colors::orange()),
         text(QString::fromStdString(project.currentProjectName.get()), 11, FontWeight::bold)
             .limited(140, Qt::ElideMiddle),
         symbol("chevron.down", 8).inColor(colors::secondaryLabel())},
        5, colors::primaryLabel(), look(colors::white(0.06), colors::white(0.12))));

    std::vector<LabelPart> saveParts;
    // With unsaved changes, the save chip gains a leading orange dot, a brighter blue fill and an
    // orange outline, and its tooltip changes to match.
    if (unsaved)
        saveParts.push_back(LabelPart::makeDot(6, colors::orange()));
    saveParts.push_back(symbol("square.and.arrow.down.fill"));
    saveParts.push_back(text("保存", 11, FontWeight::semibold));
    saveButton_->setChip(toolbarChip(std::move(saveParts), 4, colors::white(),
                                     unsaved ? look(colors::blue(0.55), colors::orange(0.8))
                                             : look(colors::blue(0.32), colors::blue(0.6))));
    saveButton_->setToolTip(unsaved ? QStringLiteral("未保存の変更があります。クリックで上書き保存 (Ctrl+S)")
                                    : QStringLiteral("現在のプロジェクトファイルに上書き保存 (Ctrl+S)"));

    if (exporting) {
        const std::string& status = models_.audioExporter.statusText.get();
        // An empty status text falls back to a generic in-progress label.
        const QString shown = status.empty() ? QStringLiteral("書き出し中...") : QString::fromStdString(status);
        // The spinner stands on a clear dot the size of its box.
        mp3Button_->setChip(toolbarChip({LabelPart::makeDot(spinnerBox, Qt::transparent),
                                         text(shown, 10.5, FontWeight::bold)},
                                        4, colors::white(), look(colors::purple(0.55), colors::purple(0.85))));
        // The spinner is centred vertically on the button's hinted height, which already reflects
        // the new chip. A 30-point button and a spinner of height h give y = (30 − h) / 2 in
        // integer division.
        spinner_->move(spinner_->x(), (mp3Button_->sizeHint().height() - spinner_->height()) / 2);
        spinner_->show();
    } else {
        mp3Button_->setChip(toolbarChip({LabelPart::makeSymbol("waveform", 11),
                                         text("MP3出力", 11, FontWeight::semibold)},
                                        4, colors::white(), look(colors::teal(0.38), colors::teal(0.7))));
        spinner_->hide();
    }
    // The MP3 button is disabled while an export runs, so a second export cannot be started from
    // it.
    mp3Button_->setEnabled(!exporting);
    mp3Button_->setToolTip(mp3ToolTip());

    const bool canUndo = timeline.canUndo.get();
    const bool canRedo = timeline.canRedo.get();
    // Enabled history buttons get a brighter fill and outline with white text. Disabled ones get
    // an almost invisible fill and a faint secondary label colour.
    auto historyLook = [](bool enabled) {
        return enabled ? look(colors::white(0.14), colors::white(0.25)) : look(colors::white(0.04), colors::white(0.06));
    };
    auto historyColor = [](bool enabled) { return enabled ? colors::white() : colors::secondaryLabel(0.4); };
    ChipLook undoLook = historyLook(canUndo);
    undoLook.paddingH = 7;
    undoButton_->setChip(toolbarChip({symbol("arrow.uturn.backward"), text("戻す", 10.5, FontWeight::semibold)}, 3,
                                     historyColor(canUndo), undoLook));
    undoButton_->setEnabled(canUndo);
    // The tooltip reports the number of undo steps only while undo is possible.
    undoButton_->setToolTip(canUndo ? QStringLiteral("元に戻す / 巻き戻し (Ctrl+Z / 履歴 %1 件)")
                                          .arg(timeline.undoCount.get())
                                    : QStringLiteral("元に戻す (履歴なし)"));
    ChipLook redoLook = historyLook(canRedo);
    redoLook.paddingH = 0;
    // Redo shows only its arrow, so zero padding and a fixed 28-point width make it a compact
    // button beside the labelled undo chip.
    redoLook.width = 28;
    redoButton_->setChip(toolbarChip({symbol("arrow.uturn.forward")}, 0, historyColor(canRedo), redoLook));
    redoButton_->setEnabled(canRedo);
    redoButton_->setToolTip(QStringLiteral("やり直す (Ctrl+Shift+Z)"));
}

QString ToolbarProjectGroup::mp3ToolTip() const
{
    const TimelineModel& timeline = models_.timeline;
    // Measures are stored from 0 and shown from 1, so a loop over stored measures 0 to 3 reads 小節
    // 1〜4.
    if (timeline.isSectionLoopEnabled.get())
        return QStringLiteral("リピート範囲（小節 %1〜%2）のミュートされていないトラックを MP3 (256kbps) で名前をつけて保存 (Ctrl+E)")
            .arg(timeline.loopStartMeasure.get() + 1)
            .arg(timeline.loopEndMeasure.get() + 1);
    return QStringLiteral("全小節のミュートされていないトラックを MP3 (256kbps) で名前をつけて保存 (Ctrl+E)");
}

void ToolbarProjectGroup::save()
{
    // Without a file the command asks for one.
    models_.project.saveProject(models_.timeline, models_.fretboard, models_.midi);
}

void ToolbarProjectGroup::exportMP3()
{
    models_.audioExporter.presentExportMP3Panel(models_.timeline, models_.midi,
                                                models_.project.currentProjectName.get());
}

MenuItems ToolbarProjectGroup::projectMenuItems()
{
    ProjectManager& project = models_.project;
    // The models outlive the menu; the entries reach them through the group's references.
    const ToolbarModels m = models_;

    // Save and export capture this, so they run the same member functions as the buttons. The
    // other entries use the copied references.
    MenuItems items;
    items.push_back(MenuItem::makeSection("プロジェクト"));
    items.push_back(MenuItem::makeAction("新規プロジェクト (Ctrl+N)", [m] {
                        m.project.newProject(m.timeline, m.fretboard, m.midi);
                    }).withSymbol("doc.badge.plus"));
    items.push_back(MenuItem::makeAction("プロジェクトを開く... (Ctrl+O)", [m] {
                        m.project.openProject(m.timeline, m.fretboard, m.midi);
                    }).withSymbol("folder"));
    items.push_back(MenuItem::makeAction("保存 (Ctrl+S)", [this] { save(); }).withSymbol("square.and.arrow.down"));
    items.push_back(MenuItem::makeAction("名前をつけて保存... (Ctrl+Shift+S)", [m] {
                        m.project.saveProjectAs(m.timeline, m.fretboard, m.midi);
                    }).withSymbol("square.and.arrow.down.on.square"));
    items.push_back(MenuItem::makeSeparator());
    // The export entry is disabled while an export is already running, matching the MP3 button.
    items.push_back(MenuItem::makeAction("オーディオ書き出し (MP3 256kbps)... (Ctrl+E)", [this] { exportMP3(); })
                        .withSymbol("waveform.badge.plus")
                        .withEnabled(!models_.audioExporter.isExporting.get()));
    // Revert is offered only when the project has a file URL to return to.
    if (project.currentFileURL.get()) {
        items.push_back(MenuItem::makeSeparator());
        items.push_back(MenuItem::makeAction("最後に保存した状態に戻す", [m] {
                            m.project.revertToSaved(m.timeline, m.fretboard, m.midi);
                        }).withSymbol("clock.arrow.circlepath"));
    }
    const std::vector<QString>& recent = project.recentProjects.get();
    // With no recent projects, the section header is left out as well.
    if (!recent.empty()) {
        items.push_back(MenuItem::makeSection("最近開いたプロジェクト"));
        // Each entry is labelled with the file name alone but captures the full path, which
        // openRecentProject receives.
        for (const QString& path : recent) {
            // The recent-file command asks before unsaved work is replaced.
            items.push_back(MenuItem::makeAction(QFileInfo(path).fileName(), [m, path] {
                m.project.openRecentProject(path, m.timeline, m.fretboard, m.midi);
            }));
        }
    }
    return items;
}

} // namespace quillaro
