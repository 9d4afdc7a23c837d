/*
 * Builds one horizontal row holding the header, the project group, the output picker, the
 * transport group and the export group, separated by thin dividers and a stretch, and places that
 * row in a sideways scroll area. The scroll area's height is fixed from the row's size hint, taken
 * once after every group is added. The view filters the viewport's wheel events so that either
 * wheel axis moves the horizontal scroll bar. It also paints its own background and hairline
 * border. The application icon is looked up once and shared by the header's icon view.
 */
#include "ui/toolbar/ToolbarView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "audio/MIDIManager.h"
#include "model/AudioExporter.h"
#include "model/ProjectManager.h"
#include "ui/AppIconResource.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/SidewaysScrollArea.h"
#include "ui/SymbolIcons.h"
#include "ui/toolbar/MIDIExportGroup.h"
#include "ui/toolbar/MIDIOutputPicker.h"
#include "ui/toolbar/ToolbarChips.h"
#include "ui/toolbar/TransportGroup.h"

namespace quillaro {

namespace {

constexpr double iconSide = 40;
// A found icon is drawn in a 40-point square, while the painted fallback uses a 36-point square.
constexpr double fallbackIconSide = 36;

// The application icon, or the orange-to-red square with a guitar.
class AppIconView : public QWidget {
public:
    explicit AppIconView(QWidget* parent) : QWidget(parent)
    {
        setObjectName("appIcon");
        // The size is fixed here from whether the cached icon exists. paintEvent takes the same
        // branch, and the cache does not change after its first lookup.
        const double side = ToolbarView::cachedAppIcon() ? iconSide : fallbackIconSide;
        setFixedSize(int(side), int(side));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF box(rect());
        if (const auto& icon = ToolbarView::cachedAppIcon()) {
            // The icon is scaled to fit inside the box with its aspect ratio kept, then centred,
            // so a non-square image leaves equal margins on both sides.
            QSizeF fitted = QSizeF(icon->size()).scaled(box.size(), Qt::KeepAspectRatio);
            QRectF target(QPointF(), fitted);
            target.moveCenter(box.center());
            painter.drawImage(target, *icon);
            return;
        }
        // Fallback: a diagonal orange-to-red gradient in a square with corner radius 8, with a
        // white symbol centred in a box sized for 20-point type.
        QLinearGradient gradient(box.topLeft(), box.bottomRight());
        gradient.setColorAt(0, colors::orange());
        gradient.setColorAt(1, colors::red());
        QPainterPath shape;
        shape.addRoundedRect(box, 8, 8);
        painter.fillPath(shape, gradient);
        const double side = symbolBoxSide(20);
        QRectF symbolBox(0, 0, side, side);
        symbolBox.moveCenter(box.center());
        drawSymbol(painter, symbolBox, "guitars.fill", colors::white());
    }
};

QLabel* textLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    // The colour is set through the palette's WindowText role, which QLabel uses for its text.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

QWidget* makeHeader(QWidget* parent)
{
    auto* header = new QWidget(parent);
    header->setObjectName("toolbarHeader");
    auto* row = makeRow(header, 10);
    row->addWidget(new AppIconView(header), 0, Qt::AlignVCenter);

    auto* titles = new QWidget(header);
    auto* column = new QVBoxLayout(titles);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(textLabel(QStringLiteral("Quillaro"), systemFont(16, FontWeight::black, FontDesign::rounded),
                                colors::primaryLabel(), titles));
    column->addWidget(textLabel(QStringLiteral("Guitar Chord Arranger for DAWs"),
                                systemFont(10, FontWeight::medium), colors::secondaryLabel(), titles));
    row->addWidget(titles, 0, Qt::AlignVCenter);
    return header;
}

class Divider : public QWidget {
public:
    Divider(int height, QWidget* parent) : QWidget(parent) { setFixedSize(1, height); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), colors::white(0.15));
    }
};

// The header's icon: the "png" resource first, then "icns".
std::optional<QImage> lookUpAppIcon()
{
    const std::optional<QString> path = findAppIconResource({"png", "icns"});
    // A missing resource path and an image that fails to load both yield nullopt, so callers
    // receive either a loaded image or nothing.
    if (!path)
        return std::nullopt;
    QImage image(*path);
    if (image.isNull())
        return std::nullopt;
    return image;
}

} // namespace

const std::optional<QImage>& ToolbarView::cachedAppIcon()
{
    // A function-local static is initialised only on the first call, thread-safely since C++11, so
    // the lookup and the decode happen once per process.
    static const std::optional<QImage> icon = lookUpAppIcon();
    return icon;
}

ToolbarView::ToolbarView(TimelineModel& timeline, FretboardModel& fretboard, QWidget* parent)
    : ToolbarView(ToolbarModels{timeline, fretboard, ProjectManager::shared(), MIDIManager::shared(),
                                AudioExporter::shared()},
                  parent)
{
}

ToolbarView::ToolbarView(const ToolbarModels& models, QWidget* parent) : QWidget(parent)
{
    setObjectName("toolbar");
    row_ = new QWidget;
    // With no auto-filled background the row stays transparent, and the view's painted background
    // shows through.
    row_->setAutoFillBackground(false);
    auto* row = new QHBoxLayout(row_);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(12);

    project_ = new ToolbarProjectGroup(models, row_);
    picker_ = new MIDIOutputPicker(models.midi, row_);
    transport_ = new TransportGroup(models.timeline, row_);
    export_ = new MIDIExportGroup(models.timeline, row_);

    row->addWidget(makeHeader(row_), 0, Qt::AlignVCenter);
    row->addWidget(new Divider(28, row_), 0, Qt::AlignVCenter);
    row->addWidget(project_, 0, Qt::AlignVCenter);
    row->addWidget(new Divider(28, row_), 0, Qt::AlignVCenter);
    row->addWidget(picker_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(transport_, 0, Qt::AlignVCenter);
    row->addWidget(new Divider(30, row_), 0, Qt::AlignVCenter);
    row->addWidget(export_, 0, Qt::AlignVCenter);

    auto* frame = new QHBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    // The height is read only after every group and divider has been added. Reading it earlier
    // would size the scroll area for a partial row.
    scroll_ = makeSidewaysScrollArea(row_, row_->sizeHint().height(), this);
    scroll_->horizontalScrollBar()->setObjectName("toolbarScrollBar");
    // Wheel events on the viewport pass through eventFilter() below before the viewport sees them.
    scroll_->viewport()->installEventFilter(this);
    frame->addWidget(scroll_);
}

QSize ToolbarView::sizeHint() const
{
    return {row_->sizeHint().width(), height()};
}

QSize ToolbarView::minimumSizeHint() const
{
    // A zero minimum width lets the window shrink below the row's width, and the row then scrolls.
    return {0, height()};
}

bool ToolbarView::eventFilter(QObject* watched, QEvent* event)
{
    // The wheel turned either way scrolls the row sideways.
    if (watched == scroll_->viewport() && event->type() == QEvent::Wheel) {
        const QPoint delta = static_cast<QWheelEvent*>(event)->angleDelta();
        QScrollBar* rowBar = scroll_->horizontalScrollBar();
        // The horizontal delta is used when it is non-zero, otherwise the vertical one. The delta
        // is subtracted, so an angleDelta of (0, 120) moves the bar 120 toward its start.
        // Returning true stops the viewport from handling the same wheel event again.
        rowBar->setValue(rowBar->value() - (delta.x() != 0 ? delta.x() : delta.y()));
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

ToolbarView::~ToolbarView() = default;

void ToolbarView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), colors::srgb(0.14, 0.14, 0.17));
    painter.setPen(QPen(colors::white(0.08), 1));
    painter.setBrush(Qt::NoBrush);
    // The rect is inset by half a pixel so the 1-pixel pen lands on the edge pixels instead of
    // straddling them.
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

} // namespace quillaro
