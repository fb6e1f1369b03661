#pragma once
// The one place where the module makes a concrete camera.
// Promises: answers a camera for the device with identifier `uid` (the default
// device when null), valid or not, or null when no camera could be made at all;
// the module answers -7 for both an invalid and a missing camera.
// Requires: called on the VM thread; `pool` and the channel outlive the call.

#include <functional>
#include <memory>

#include <boost/weak_ptr.hpp>

#include "webcam/buffer_pool.h"
#include "webcam/feedback_channel.h"
#include "webcam/webcam.h"
#include "webcam/webcam_params.h"

namespace Vesto {

std::unique_ptr<Webcam> createWebcam(const char* uid, const WebcamParams& params, BufferPool2& pool,
                                     boost::weak_ptr<FeedbackChannel> channel);

using WebcamFactory = std::function<std::unique_ptr<Webcam>(
    const char* uid, const WebcamParams& params, BufferPool2& pool, boost::weak_ptr<FeedbackChannel> channel)>;

// Replaces createWebcam for the module's camera creation (tests); an empty
// function restores createWebcam.
void setWebcamFactory(WebcamFactory factory);

}  // namespace Vesto
