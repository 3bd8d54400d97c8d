#pragma once
// Operator messages: every message box of the program goes through one
// presenter, so a window shows a modal box while a test (or the headless
// program) answers without a display. Called on the main thread only.
#include <string>

namespace tarvix {

enum class MessageIcon { Error, Warning, Information, Question };

enum class MessageButtons { Ok, YesNo, OkCancel };

enum class MessageAnswer { Ok, Cancel, Yes, No };

class IMessagePresenter {
public:
    virtual ~IMessagePresenter() = default;

    // Shows `text` with `caption` ("Error", "QEN", "Tarvix", ...), the icon
    // and the buttons, and returns the operator's answer.
    virtual MessageAnswer Show(const std::string& text, const std::string& caption,
                               MessageIcon icon, MessageButtons buttons) = 0;

    // The usual forms: an error box (caption "Error", error icon, OK) and a
    // question (Yes/No, question icon) that is true on Yes.
    void Error(const std::string& text) {
        Show(text, "Error", MessageIcon::Error, MessageButtons::Ok);
    }
    bool Ask(const std::string& text, const std::string& caption) {
        return Show(text, caption, MessageIcon::Question, MessageButtons::YesNo) ==
               MessageAnswer::Yes;
    }
};

} // namespace tarvix
