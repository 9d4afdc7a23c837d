#pragma once

// The base-fret control of a chord-position cell: +1, the number and −1 in one
// row. Clicking the number replaces it with a text field; the typed text is
// committed through commitText(), which also reads full-width digits. Every
// change goes to TimelineModel::setMeasureBaseFret.

#include <QString>
#include <QWidget>

#include <cstdint>
#include <optional>

namespace quillaro {

class ChipButton;
class FretTextField;
class TimelineModel;

// The base fret a typed text asks for: white space trimmed (ideographic
// space included), full-width forms read as ASCII, then an optional sign and
// decimal digits only, clamped to 1…20. None for anything else.
std::optional<int> baseFretFromText(const QString& text);

class BaseFretControlView : public QWidget {
    Q_OBJECT
public:
    static constexpr int lowestBaseFret = 1;
    static constexpr int highestBaseFret = 20;
    static constexpr double height = 22;

    BaseFretControlView(TimelineModel& timeline, std::int64_t blockIdx, int baseFret, double width,
                        QWidget* parent = nullptr);

    int baseFret() const { return baseFret_; }
    // The measure's base fret as the model now has it.
    void setBaseFret(int baseFret);

    bool isEditing() const { return field_ != nullptr; }
    // Shows the text field in place of the number.
    void beginEditing();
    // Sets the typed base fret when it is valid and differs, then ends editing.
    void commitText(const QString& text);

    ChipButton* upButton() const { return up_; }
    ChipButton* numberButton() const { return number_; }
    ChipButton* downButton() const { return down_; }
    FretTextField* textField() const { return field_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void endEditing();
    void step(int delta);
    void refresh();

    TimelineModel& timeline_;
    std::int64_t blockIdx_;
    int baseFret_;
    double width_;
    ChipButton* up_ = nullptr;
    ChipButton* number_ = nullptr;
    ChipButton* down_ = nullptr;
    FretTextField* field_ = nullptr;
};

} // namespace quillaro
