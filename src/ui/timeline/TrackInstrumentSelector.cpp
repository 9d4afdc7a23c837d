/*
 * Builds the instrument choice for one track header. Free functions read the engine's
 * hosted-instrument lists and the song's tracks, and turn them into a look (state, color, symbol,
 * label, tooltip) and a menu of actions. Each action writes the track in the song and asks the
 * engine to match it. Picking an internal instrument or kit unloads any hosted instrument first,
 * while picking a hosted one changes the song only in the load's completion.
 * TrackInstrumentSelectorRow lays out the menu chip and the editor button, and recomputes its look
 * whenever the tracks, the active hosted descriptors or the loading set publish a change.
 */
#include "ui/timeline/TrackInstrumentSelector.h"

#include "audio/MIDIManager.h"
#include "model/TimelineModel.h"
#include "ui/ChipButton.h"
#include "ui/Fonts.h"
#include "ui/PaintSupport.h"
#include "ui/Palette.h"
#include "ui/timeline/TrackHeaderControls.h"

#include <algorithm>

namespace quillaro {

namespace {

// Gap in points between the menu chip and the editor button; layOut subtracts it from the menu
// width only when the button is shown.
constexpr double rowSpacing = 4;

// Converts from data and size, so the view does not need to be null-terminated.
QString text(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// An out-of-range index still reaches trackDisplayName, with an empty stored name, so that
// function alone decides the fallback text.
std::string displayNameOf(const TimelineModel& timeline, std::int64_t trackIndex)
{
    const auto& tracks = timeline.tracks.get();
    const std::string stored = trackIndex >= 0 && trackIndex < static_cast<std::int64_t>(tracks.size())
                                   ? tracks[static_cast<std::size_t>(trackIndex)].name
                                   : std::string();
    return trackDisplayName(trackIndex, stored).toStdString();
}

// Drops the hosted instrument of the track, in the engine and in the song.
void leaveHostedInstrument(TimelineModel& timeline, MIDIManager& midi, std::int64_t trackIndex)
{
    // The engine is unloaded first and the saved config is cleared second, so the song no longer
    // names an instrument the engine has dropped.
    midi.unloadAUPlugin(static_cast<int>(trackIndex));
    editTrack(timeline, trackIndex, [](Track& track) { track.auPluginConfig.reset(); });
}

// The internal instrument entries: the track's own is checked unless a
// hosted instrument sounds.
MenuItems internalEntries(const Track& track, bool hosted, auto instruments, std::function<void(InternalInstrument)> choose)
{
    MenuItems items;
    for (InternalInstrument instrument : instruments) {
        // The action captures choose and the instrument by value, so each entry keeps working
        // after this function returns.
        MenuItem entry = MenuItem::makeAction(text(storedText(instrument)), [choose, instrument] { choose(instrument); });
        // While a hosted instrument is active, no internal entry gets a checkmark, even though the
        // track still keeps its internalInstrument.
        if (!hosted && track.internalInstrument == instrument)
            entry.withSymbol("checkmark");
        items.push_back(std::move(entry));
    }
    return items;
}

// Lists the engine's available hosted instruments. With none there is a single info line. With up
// to flatInstrumentListLimit (10) they are listed flat, each with its maker in brackets. With
// more, for example 11, there is one submenu per group from groupedAUPlugins, holding bare names.
// A rescan action always closes the list.
MenuItems hostedInstrumentEntries(TimelineModel& timeline, MIDIManager& midi, std::int64_t trackIndex,
                                  const std::optional<AUPluginDescriptor>& active)
{
    // The actions capture raw pointers because the menu outlives this call, so the timeline and
    // the engine must outlive the menu.
    TimelineModel* t = &timeline;
    MIDIManager* m = &midi;
    auto entry = [&](const AUPluginDescriptor& d, QString title) {
        MenuItem item = MenuItem::makeAction(std::move(title), [t, m, trackIndex, d] {
            selectHostedInstrument(*t, *m, trackIndex, d);
        });
        // The checkmark goes by descriptor id, not by name, so two plugins with the same name are
        // told apart.
        if (active && active->id == d.id)
            item.withSymbol("checkmark");
        return item;
    };

    MenuItems items{MenuItem::makeSection(QStringLiteral("外部 LV2 プラグイン音源（直接読込）"))};
    const auto& plugins = midi.availableAUPlugins.get();
    if (plugins.empty()) {
        items.push_back(MenuItem::makeInfo(QStringLiteral("外部 LV2 音源が見つかりません")));
    } else if (plugins.size() <= flatInstrumentListLimit) {
        for (const AUPluginDescriptor& d : plugins)
            items.push_back(entry(d, text(d.name) + QStringLiteral("（") + text(d.manufacturerName) + QStringLiteral("）")));
    } else {
        for (const AUPluginGroup& group : midi.groupedAUPlugins()) {
            MenuItems members;
            for (const AUPluginDescriptor& d : group.plugins)
                members.push_back(entry(d, text(d.name)));
            items.push_back(MenuItem::makeSubmenu(text(group.manufacturer), std::move(members)));
        }
    }
    items.push_back(MenuItem::makeAction(QStringLiteral("🔄 LV2プラグイン一覧を再スキャン"), [t, m] {
        // The rescan reports later, and the QPointer turns null if the timeline is destroyed in
        // the meantime, which skips the status message.
        const QPointer<TimelineModel> alive(t);
        m->refreshAvailableAUPlugins([alive](int count) {
            if (alive)
                alive->statusMessage.set("LV2プラグインを再スキャンしました（" + std::to_string(count) + "件検出）");
        });
    }));
    return items;
}

} // namespace

// Negative or too-large indices give nullopt; otherwise the engine's per-track entry is returned.
std::optional<AUPluginDescriptor> activeHostedInstrument(const MIDIManager& midi, std::int64_t trackIndex)
{
    const auto& list = midi.activeTrackAUDescriptors.get();
    if (trackIndex < 0 || trackIndex >= static_cast<std::int64_t>(list.size()))
        return std::nullopt;
    return list[static_cast<std::size_t>(trackIndex)];
}

bool isLoadingHostedInstrument(const MIDIManager& midi, std::int64_t trackIndex)
{
    // The index is checked against the engine's fixed track count before the cast to int, so a
    // huge 64-bit index cannot wrap into a valid key.
    return trackIndex >= 0 && trackIndex < MIDIManager::kTrackCount &&
           midi.loadingAUTrackIndices.get().count(static_cast<int>(trackIndex)) > 0;
}

InstrumentSelectorLook instrumentSelectorLook(const Track& track, std::int64_t trackIndex,
                                              const std::optional<AUPluginDescriptor>& active, bool loading)
{
    // Loading outranks hosted, and hosted outranks internal. For example, a track whose new plugin
    // is still loading shows the hourglass even while an older plugin is active.
    InstrumentSelectorLook look;
    if (loading) {
        look.state = InstrumentSelectorLook::State::loading;
        look.color = colors::orange();
        look.symbol = "hourglass";
        look.label = QStringLiteral("LV2読込中...");
    } else if (active) {
        look.state = InstrumentSelectorLook::State::hosted;
        look.color = colors::srgb(0.78, 0.48, 1.0);
        look.symbol = "powerplug.fill";
        look.label = QStringLiteral("LV2: ") + text(active->name);
        // Only the hosted state asks for the editor button; refresh uses this flag to show or hide
        // it.
        look.showsEditorButton = true;
    } else {
        look.state = InstrumentSelectorLook::State::internal;
        look.color = colors::green();
        look.symbol = std::string(iconName(track.internalInstrument));
        // Index 3 gets a different label prefix from every other track; the instrument name
        // follows in both cases.
        look.label = (trackIndex == 3 ? QStringLiteral("初期音源: ") : QStringLiteral("内蔵音源: ")) +
                     text(storedText(track.internalInstrument));
    }
    // The tooltip follows only active, not loading, so during a load over an active plugin it
    // still names that plugin.
    look.toolTip = active ? QStringLiteral("LV2音源「") + text(active->name) +
                                QStringLiteral("」を使用中（クリックで内蔵音源や他のLV2音源に切替）")
                          : QStringLiteral("内蔵音源またはこのコンピュータにインストール済みの外部 LV2 音源を選択");
    return look;
}

void chooseMelodicInstrument(TimelineModel& timeline, MIDIManager& midi, std::int64_t trackIndex,
                             InternalInstrument instrument)
{
    // The hosted instrument is dropped even when the edit below returns false.
    leaveHostedInstrument(timeline, midi, trackIndex);
    float volume = 0;
    // The volume is read inside the same edit, so the sampler gets the track's stored volume. When
    // the edit returns false, neither the sampler nor the status line changes.
    if (!editTrack(timeline, trackIndex, [&](Track& track) {
            track.internalInstrument = instrument;
            volume = track.internalVolume;
        }))
        return;
    midi.configureTrackSampler(static_cast<int>(trackIndex), instrument, volume);
    timeline.statusMessage.set(displayNameOf(timeline, trackIndex) + "を内蔵音源「" + std::string(storedText(instrument)) +
                               "」に切り替えました");
}

void setDefaultPercussionKit(TimelineModel& timeline, MIDIManager& midi, std::int64_t trackIndex, InternalInstrument kit)
{
    leaveHostedInstrument(timeline, midi, trackIndex);
    // Every existing measure keeps sounding the kit it sounds with now.
    const InternalInstrument current = timeline.percussionTrackInstrument();
    const MeasureList& blocks = timeline.blocks.get();
    // The any_of check skips the mutate entirely when every measure already has its own kit.
    if (std::any_of(blocks.begin(), blocks.end(), [](const MeasureBlock& b) { return !b.percussionInstrument; }))
        timeline.blocks.mutate([&](MeasureList& list) {
            for (std::size_t i = 0; i < list.size(); ++i)
                if (!list[i].percussionInstrument)
                    list.edit(i).percussionInstrument = current;
        });
    float volume = 0;
    if (!editTrack(timeline, trackIndex, [&](Track& track) {
            track.internalInstrument = kit;
            volume = track.internalVolume;
        }))
        return;
    midi.configureTrackSampler(static_cast<int>(trackIndex), kit, volume);
    timeline.statusMessage.set("新規小節のパーカッション初期音源を「" + std::string(storedText(kit)) +
                               "」に設定しました（既存小節はそのまま）");
}

void overwriteAllMeasuresKit(TimelineModel& timeline, MIDIManager& midi, std::int64_t trackIndex, InternalInstrument kit)
{
    leaveHostedInstrument(timeline, midi, trackIndex);
    // Apart from unloading, this function itself writes neither the track's internalInstrument,
    // nor the sampler, nor the status line.
    timeline.setAllMeasuresPercussionInstrument(kit);
}

void selectHostedInstrument(TimelineModel& timeline, MIDIManager& midi, std::int64_t trackIndex,
                            const AUPluginDescriptor& descriptor)
{
    const auto& tracks = timeline.tracks.get();
    if (trackIndex < 0 || trackIndex >= static_cast<std::int64_t>(tracks.size()))
        return;
    const Track& track = tracks[static_cast<std::size_t>(trackIndex)];
    // The id, volume and display name are copied before the asynchronous load. The completion
    // finds the track again by id rather than by index.
    const Uuid trackId = track.id;
    const float volume = track.internalVolume;
    const std::string displayName = displayNameOf(timeline, trackIndex);

    // The song is not touched here, only the status line; the choice is written in the completion
    // below.
    timeline.statusMessage.set("LV2音源「" + descriptor.name + "」を読み込み中...");

    // The song takes the choice once the instrument sounds: a failed load
    // leaves the song, its edited mark and its undo history as they were.
    const QPointer<TimelineModel> alive(&timeline);
    MIDIManager* engine = &midi;
    midi.loadAUPlugin(static_cast<int>(trackIndex), descriptor, volume, std::nullopt, true, displayName,
                      [alive, engine, trackId, descriptor](bool success, const std::string& message) {
                          // If the timeline is gone by the time the load completes, nothing is
                          // written.
                          if (!alive)
                              return;
                          alive->statusMessage.set(message);
                          // After a failure the song names what still sounds on the track.
                          editTrackWithId(*alive, trackId, [&](Track& t, std::int64_t index) {
                              // On success, the new descriptor is stored. On failure with nothing
                              // sounding, the config is cleared. On failure while another plugin
                              // still sounds, the config is set to that plugin unless it already
                              // names the same id, which avoids a needless edit.
                              const auto sounding = activeHostedInstrument(*engine, index);
                              if (success)
                                  t.auPluginConfig = TrackAUPluginConfig(descriptor);
                              else if (!sounding)
                                  t.auPluginConfig.reset();
                              else if (!t.auPluginConfig || t.auPluginConfig->descriptor.id != sounding->id)
                                  t.auPluginConfig = TrackAUPluginConfig(*sounding);
                          });
                      });
}

void openHostedInstrumentEditor(TimelineModel& timeline, MIDIManager& midi, std::int64_t trackIndex)
{
    midi.openAUPluginUI(static_cast<int>(trackIndex), displayNameOf(timeline, trackIndex));
}

// An out-of-range index gives an empty menu. Otherwise the order is: an editor entry and separator
// when a hosted instrument is active, then the internal section (the percussion variant for index
// 3), a separator, and the hosted list.
MenuItems trackInstrumentMenuItems(TimelineModel& timeline, MIDIManager& midi, std::int64_t trackIndex)
{
    const auto& tracks = timeline.tracks.get();
    if (trackIndex < 0 || trackIndex >= static_cast<std::int64_t>(tracks.size()))
        return {};
    const Track& track = tracks[static_cast<std::size_t>(trackIndex)];
    const std::optional<AUPluginDescriptor> active = activeHostedInstrument(midi, trackIndex);
    TimelineModel* t = &timeline;
    MIDIManager* m = &midi;

    MenuItems items;
    if (active) {
        items.push_back(MenuItem::makeAction(QStringLiteral("プラグイン画面を開く（") + text(active->name) + QStringLiteral("）"),
                                             [t, m, trackIndex] { openHostedInstrumentEditor(*t, *m, trackIndex); })
                            .withSymbol("slider.horizontal.3"));
        items.push_back(MenuItem::makeSeparator());
    }
    // Copies the given items onto the end of items.
    auto append = [&](MenuItems more) { items.insert(items.end(), more.begin(), more.end()); };
    if (trackIndex == 3) {
        items.push_back(MenuItem::makeSection(QStringLiteral("内蔵パーカッション（新規小節の初期音源）")));
        append(internalEntries(track, active.has_value(), kPercussionInternalInstruments,
                               [t, m, trackIndex](InternalInstrument kit) { setDefaultPercussionKit(*t, *m, trackIndex, kit); }));

        MenuItems usage;
        // Usage is counted by asking percussionInstrument for every measure once per kit. For
        // example, 64 measures cost 64 lookups per kit.
        const auto count = static_cast<std::int64_t>(timeline.blocks.get().size());
        for (InternalInstrument kit : kPercussionInternalInstruments) {
            std::int64_t used = 0;
            for (std::int64_t j = 0; j < count; ++j)
                used += timeline.percussionInstrument(j) == kit ? 1 : 0;
            // Kits used by no measure are left out, and the whole usage section is omitted when
            // none is listed.
            if (used > 0)
                usage.push_back(MenuItem::makeInfo(text(storedText(kit)) + QStringLiteral("（") + QString::number(used) +
                                                   QStringLiteral("小節）")));
        }
        if (!usage.empty()) {
            items.push_back(MenuItem::makeSeparator());
            items.push_back(MenuItem::makeSection(QStringLiteral("各小節の現在の楽器（小節バーで個別変更可）")));
            append(std::move(usage));
        }

        MenuItems overwrite;
        // Every percussion kit gets an overwrite entry, whether or not any measure uses it.
        for (InternalInstrument kit : kPercussionInternalInstruments)
            overwrite.push_back(MenuItem::makeAction(QStringLiteral("全小節を「") + text(storedText(kit)) + QStringLiteral("」に上書き"),
                                                     [t, m, trackIndex, kit] { overwriteAllMeasuresKit(*t, *m, trackIndex, kit); }));
        items.push_back(MenuItem::makeSeparator());
        items.push_back(MenuItem::makeSubmenu(QStringLiteral("全小節の楽器を一括上書き..."), std::move(overwrite)));
    } else {
        items.push_back(MenuItem::makeSection(QStringLiteral("内蔵音源（標準）")));
        append(internalEntries(track, active.has_value(), kMelodicInternalInstruments,
                               [t, m, trackIndex](InternalInstrument a) { chooseMelodicInstrument(*t, *m, trackIndex, a); }));
    }
    items.push_back(MenuItem::makeSeparator());
    append(hostedInstrumentEntries(timeline, midi, trackIndex, active));
    return items;
}

TrackInstrumentSelectorRow::TrackInstrumentSelectorRow(TimelineModel& timeline, MIDIManager& midi,
                                                       std::int64_t trackIndex, double controlHeight, QWidget* parent)
    : QWidget(parent), timeline_(timeline), midi_(midi), trackIndex_(trackIndex), controlHeight_(controlHeight)
{
    menu_ = new ChipButton(this);
    menu_->setObjectName("instrumentMenu");
    // The menu is rebuilt each time it opens, so it reflects the tracks and engine state at that
    // moment.
    menu_->setMenuBuilder([this] { return trackInstrumentMenuItems(timeline_, midi_, trackIndex_); });

    Chip ui;
    ui.label.parts = {LabelPart::makeText(QStringLiteral("UI"), systemFont(9, FontWeight::black))};
    ui.label.color = colors::white();
    ui.style.paddingH = 6;
    ui.style.paddingV = 0;
    ui.style.cornerRadius = 4;
    ui.style.fill = colors::srgb(0.62, 0.34, 0.94, 0.85);
    ui.style.outline = colors::white(0.28);
    ui.style.outlineWidth = 0.7;
    ui.style.fixedHeight = controlHeight_;
    editor_ = new ChipButton(std::move(ui), this);
    editor_->setObjectName("instrumentEditorButton");
    connect(editor_, &QAbstractButton::clicked, this,
            [this] { openHostedInstrumentEditor(timeline_, midi_, trackIndex_); });

    // Any of the three published values triggers refresh; the direct call below sets the initial
    // look.
    subscriptions_.add(observeAll([this] { refresh(); }, timeline_.tracks, midi_.activeTrackAUDescriptors,
                                  midi_.loadingAUTrackIndices));
    refresh();
}

void TrackInstrumentSelectorRow::refresh()
{
    const auto& tracks = timeline_.tracks.get();
    // An out-of-range index leaves the previous look and layout unchanged.
    if (trackIndex_ < 0 || trackIndex_ >= static_cast<std::int64_t>(tracks.size()))
        return;
    const auto active = activeHostedInstrument(midi_, trackIndex_);
    look_ = instrumentSelectorLook(tracks[static_cast<std::size_t>(trackIndex_)], trackIndex_, active,
                                   isLoadingHostedInstrument(midi_, trackIndex_));
    menu_->setToolTip(look_.toolTip);
    editor_->setToolTip(active ? QStringLiteral("LV2プラグイン「") + text(active->name) + QStringLiteral("」の操作画面を開く")
                               : QString());
    // Visibility is set before layOut because layOut reads it to decide the menu width.
    editor_->setVisible(look_.showsEditorButton);
    layOut();
}

void TrackInstrumentSelectorRow::resizeEvent(QResizeEvent*)
{
    layOut();
}

void TrackInstrumentSelectorRow::layOut()
{
    // isVisibleTo reads the explicit visibility relative to this row, so it gives the right answer
    // before the row itself is shown.
    const int editorWidth = editor_->isVisibleTo(this) ? editor_->sizeHint().width() : 0;
    // For example, a width of 180 with a 30-point editor leaves 180 − 34 = 146; with no editor the
    // menu takes all 180; narrow rows clamp to 0.
    const double menuWidth = std::max(0.0, width() - (editorWidth > 0 ? editorWidth + rowSpacing : 0.0));

    ChipStyle style;
    style.paddingH = 6;
    style.paddingV = 0;
    style.cornerRadius = 4;
    style.fill = colors::withOpacity(look_.color, 0.12);
    style.outline = colors::withOpacity(look_.color, 0.32);
    style.outlineWidth = 0.7;
    style.fixedHeight = controlHeight_;
    style.fixedWidth = menuWidth;
    // The chip is rebuilt on each layout because its fixed width, and so the cut of its label,
    // depends on the row's width.
    menu_->setChip(menuChipFillingWidth(LabelPart::makeSymbol(look_.symbol, 8.5).inColor(look_.color), look_.label,
                                        systemFont(9.5, FontWeight::bold), colors::primaryLabel(),
                                        LabelPart::makeSymbol("chevron.down", 6.5).inColor(colors::secondaryLabel()),
                                        style));
    menu_->setGeometry(0, 0, layoutPoints(menuWidth), layoutPoints(controlHeight_));
    if (editorWidth > 0)
        editor_->setGeometry(layoutPoints(menuWidth + rowSpacing), 0, editorWidth, layoutPoints(controlHeight_));
}

} // namespace quillaro
