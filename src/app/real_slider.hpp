#pragma once

#include <QSlider>

namespace veilcast {

// A horizontal slider over real values with no step: QSlider counts in
// whole steps, so this one counts in thousandths and shows them as reals.
class RealSlider : public QSlider {
    Q_OBJECT
public:
    RealSlider(double minimum, double maximum, double initial, QWidget* parent = nullptr);

    double real_value() const;
    void set_real_value(double value); // clamped to the range

signals:
    void real_value_changed(double value);

private:
    static constexpr double resolution = 1000.0;
};

} // namespace veilcast
