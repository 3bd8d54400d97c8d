#pragma once
// The message presenter of the windows: a modal message box.
#include "platform/MessagePresenter.h"

class QWidget;

namespace tarvix {

class TQtMessagePresenter : public IMessagePresenter {
public:
    explicit TQtMessagePresenter(QWidget* parent = nullptr) : parent_(parent) {}
    void SetParent(QWidget* parent) { parent_ = parent; }

    MessageAnswer Show(const std::string& text, const std::string& caption, MessageIcon icon,
                       MessageButtons buttons) override;

private:
    QWidget* parent_;
};

} // namespace tarvix
