#pragma once
// The texts of the message boxes shown while the object lives, in order, each answered OK.
#include <string>
#include <vector>

#include "platform/framework/message_box.h"

namespace test {

class CollectedMessageBoxes : public MessageBoxPresenter {
public:
    CollectedMessageBoxes() { SetMessageBoxPresenter(this); }
    ~CollectedMessageBoxes() override { SetMessageBoxPresenter(nullptr); }
    CollectedMessageBoxes(const CollectedMessageBoxes&) = delete;
    CollectedMessageBoxes& operator=(const CollectedMessageBoxes&) = delete;

    int Show(const CString& text, const CString&, UINT) override {
        texts.push_back(text.str());
        return IDOK;
    }
    std::vector<std::string> texts;
};

}  // namespace test
