// CapturedOutput: a capture target of the test's own, put in front of the thread's capture target
// for a while.
#include "quarrow/test/captured_output.hpp"

#include "execution/execution_internal.hpp"

namespace quarrow::test {

struct CapturedOutput::State {
    std::shared_ptr<detail::CaptureBuffer> buffer = std::make_shared<detail::CaptureBuffer>();
    // The thread's capture target before (nullptr: none, output to the real streams).
    std::shared_ptr<detail::CaptureBuffer> previous;
    bool active = true;
    std::string taken;
};

CapturedOutput::CapturedOutput() : state_(std::make_unique<State>()) {
    // The standard streams reach a capture target only through the runner's stream buffers.
    install_capture_hooks();
    if (detail::ThreadContext* context = detail::this_thread()) {
        state_->previous = context->take_capture_target();
        context->set_capture_target(state_->buffer);
    } else {
        state_->active = false;
    }
}

CapturedOutput::~CapturedOutput() {
    (void)stop();
}

std::string CapturedOutput::str() const {
    if (!state_->active) {
        return state_->taken;
    }
    if (detail::ThreadContext* context = detail::this_thread()) {
        context->flush_pending();
    }
    return state_->buffer->copy();
}

std::string CapturedOutput::stop() {
    if (state_->active) {
        state_->active = false;
        if (detail::ThreadContext* context = detail::this_thread()) {
            (void)context->take_capture_target();
            context->set_capture_target(std::move(state_->previous));
        }
        state_->taken = std::string(detail::CaptureBuffer::take(state_->buffer).view());
    }
    return state_->taken;
}

}  // namespace quarrow::test
