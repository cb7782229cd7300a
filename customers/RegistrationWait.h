// The wait window SYORITYU ("処理中"): shown without waiting by a caller that
// lets window messages run, does a long step and unloads it. It has no
// buttons and cannot be closed by the user.
#pragma once

#include <QWidget>

class QLabel;

namespace tmv::customers {

class SYORITYU : public QWidget {
    Q_OBJECT

public:
    // Loads the window (centred on the screen); the caller shows it.
    explicit SYORITYU(QWidget* parent = nullptr);
    QLabel* msg() const { return msg_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QLabel* msg_;
};

} // namespace tmv::customers
