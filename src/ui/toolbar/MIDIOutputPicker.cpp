/*
 * Binds a toolbar row to the MIDI manager's published output state through three subscriptions in
 * `watches_`. Changes to the destination list refill the pop-up and changes to the chosen id
 * reselect its entry. Changes to the virtual-port flag recolour the status dot. User picks in the
 * pop-up flow back by setting the manager's chosen id, which then returns through the selection
 * watch. Programmatic updates block the pop-up's signals, so refilling it never echoes a choice
 * back to the manager.
 */
#include "ui/toolbar/MIDIOutputPicker.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSignalBlocker>

#include "audio/MIDIManager.h"
#include "ui/ChipButton.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/SymbolIcons.h"
#include "ui/toolbar/ToolbarChips.h"

namespace quillaro {

namespace {

constexpr double dotDiameter = 8;
constexpr double glowRadius = 4;
constexpr double popUpScale = 0.9;

// The status dot with its glow.
class StatusDot : public QWidget {
public:
    explicit StatusDot(QWidget* parent) : QWidget(parent)
    {
        // The widget is the dot plus a glow margin on each side: 8 + 2 × 4 = 16 points square.
        const int side = int(dotDiameter + 2 * glowRadius);
        setFixedSize(side, side);
    }
    bool active = false;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const QPointF centre = QRectF(rect()).center();
        if (active) {
            // Four translucent rings with radii 8, 7, 6 and 5 are drawn outermost first, so their
            // alpha stacks toward the centre before the solid dot covers radius 4.
            for (int i = 4; i >= 1; --i) {
                QColor glow = colors::green(0.8 / 4);
                painter.setBrush(glow);
                const double r = dotDiameter / 2 + glowRadius * i / 4;
                painter.drawEllipse(centre, r, r);
            }
        }
        painter.setBrush(active ? colors::green() : colors::red());
        painter.drawEllipse(centre, dotDiameter / 2, dotDiameter / 2);
    }
};

QLabel* symbolLabel(const char* name, double size, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(symbolPixmap(name, size, color, parent->devicePixelRatioF()));
    return label;
}

} // namespace

MIDIOutputPicker::MIDIOutputPicker(MIDIManager& midi, QWidget* parent) : QWidget(parent), midi_(midi)
{
    setObjectName("midiOutputPicker");
    setFixedHeight(30);
    auto* row = makeRow(this, 6, 8);

    dot_ = new StatusDot(this);
    dot_->setObjectName("midiStatusDot");

    auto* caption = new QLabel(QStringLiteral("MIDI出力先:"), this);
    caption->setFont(systemFont(11, FontWeight::bold));
    QPalette captionPalette = caption->palette();
    captionPalette.setColor(QPalette::WindowText, colors::secondaryLabel());
    caption->setPalette(captionPalette);

    popUp_ = new QComboBox(this);
    popUp_->setObjectName("midiDestinationPopUp");
    popUp_->setFont(systemFont(13 * popUpScale));
    popUp_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    popUp_->setMinimumWidth(int(150 * popUpScale));
    popUp_->setMaximumWidth(int(185 * popUpScale));
    popUp_->setFocusPolicy(Qt::NoFocus);
    connect(popUp_, &QComboBox::activated, this, [this](int index) {
        const QString id = popUp_->itemData(index).toString();
        // Entries without an id are ignored rather than sent to the manager as a choice.
        if (!id.isEmpty())
            midi_.selectedDestinationId.set(id.toStdString());
    });

    auto* rescan = makeChipButton("midiRescanButton", this);
    rescan->setChip(toolbarChip({LabelPart::makeSymbol("arrow.clockwise", 11)}, 0, colors::cyan(),
                                {.paddingH = 2, .height = 24}));
    rescan->setToolTip(QStringLiteral("外部MIDI出力先（ネットワーク セッション 1 等）を再スキャン"));
    connect(rescan, &QAbstractButton::clicked, this, [this] { midi_.refreshDestinations(); });

    addCentred(row, {dot_, symbolLabel("cable.connector", 11, colors::cyan(), this), caption, popUp_, rescan});

    watches_ += midi_.availableDestinations.subscribe([this](const auto&) { refreshEntries(); });
    watches_ += midi_.selectedDestinationId.subscribe([this](const auto&) { refreshSelection(); });
    watches_ += midi_.isVirtualPortActive.subscribe([this](const bool& active) {
        dotActive_ = active;
        static_cast<StatusDot*>(dot_)->active = active;
        dot_->update();
    });
    // The dot is seeded from the current flag because the subscription above only reacts to later
    // changes.
    dotActive_ = midi_.isVirtualPortActive.get();
    static_cast<StatusDot*>(dot_)->active = dotActive_;
    refreshEntries();
}

MIDIOutputPicker::~MIDIOutputPicker() = default;

void MIDIOutputPicker::refreshEntries()
{
    {
        // The blocker ends with this scope, before `refreshSelection` sets its own blocker for the
        // index change.
        const QSignalBlocker block(popUp_);
        popUp_->clear();
        for (const MIDIDestinationItem& item : midi_.availableDestinations.get())
            popUp_->addItem(QString::fromStdString(item.name), QString::fromStdString(item.id));
    }
    refreshSelection();
}

void MIDIOutputPicker::refreshSelection()
{
    const QSignalBlocker block(popUp_);
    const int index = popUp_->findData(QString::fromStdString(midi_.selectedDestinationId.get()));
    // When no entry carries the chosen id, `findData` returns −1 and the pop-up shows no current
    // entry.
    popUp_->setCurrentIndex(index);
    // An id that no entry has shows the engine's name for the choice.
    popUp_->setPlaceholderText(index < 0 ? QString::fromStdString(midi_.selectedDestinationName()) : QString());
}

void MIDIOutputPicker::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintRoundedPanel(painter, QRectF(rect()), 6, colors::black(0.3), colors::white(0.08), 1);
}

} // namespace quillaro
