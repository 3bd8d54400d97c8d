#pragma once
// A message presenter for tests: records every message and answers with
// Answer (OK unless a test sets another).
#include "platform/MessagePresenter.h"

#include <string>
#include <vector>

namespace tarvix::test_support {

class RecordingPresenter : public IMessagePresenter {
public:
    struct Message {
        std::string Text;
        std::string Caption;
        MessageIcon Icon;
    };

    MessageAnswer Show(const std::string& text, const std::string& caption, MessageIcon icon,
                       MessageButtons) override {
        Messages.push_back({text, caption, icon});
        return Answer;
    }

    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const Message& m : Messages) {
            texts.push_back(m.Text);
        }
        return texts;
    }

    std::vector<Message> Messages;
    MessageAnswer Answer = MessageAnswer::Ok;
};

} // namespace tarvix::test_support
