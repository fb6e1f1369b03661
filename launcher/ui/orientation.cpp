/*
 * Fills the orientation window with one of two contents and carries out its button presses. The
 * constructor connects the window's buttons to the two click methods; show() picks the content,
 * and the clicks later decide from the titles kept in content_. Each click logs, calls a hook if
 * its branch has one and it is set, and then hides the window.
 */
#include "launcher/ui/orientation.h"

#include <algorithm>
#include <cctype>

#include "launcher/ui/log.h"

namespace zevo {
namespace {

// `b` must already be lower case, since only `a` is converted. The lambda takes unsigned char
// because std::tolower is undefined for negative char values.
bool equalsIgnoringCase(const std::string& a, const char* b) {
  std::string lower = a;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower == b;
}

}  // namespace

const char* const ZOrientation::kTextA =
    "To get the most out of ZEVO, you need to complete ZEVO Orientation and get a certificate. This will ensure "
    "you are familiar with how to move, talk and work with your colleagues on ZEVO.\n\nIf you are familiar with "
    "virtual environments, Orientation should be quick. If not, it should take about 15 minutes to get to the end "
    "and collect your certificate. Then you won't see this message again.\n\nWould you like to go there now?";

const char* const ZOrientation::kTextB =
    "It looks like you didn't get a certificate from Orientation. If you aren\u2019t comfortable using ZEVO, you "
    "risk slowing down and irritating your colleagues who may have to support you.\n\nWhen the ZEVO window is "
    "displayed again, select the zevroom called 'ZEVO Orientation' and then click 'Enter Zevroom'. You will see "
    "this message every time you open ZEVO until you complete Orientation and get a Certificate.";

ZOrientation::ZOrientation(OrientationWindow& window, Log& log, Hooks hooks)
    : window_(window), log_(log), hooks_(std::move(hooks)) {
  window_.setActions([this] { cmdLeft_Click(); }, [this] { cmdRight_Click(); });
}

ZOrientation::~ZOrientation() {
  // The actions capture this object and the window outlives it, so they are removed before a press
  // could reach a destroyed prompt.
  window_.setActions({}, {});
}

void ZOrientation::show() {
  // Without a ZEVODied hook the prompt behaves as if no client is running.
  bool died = !hooks_.ZEVODied || hooks_.ZEVODied();
  if (died) {
    content_ = {"Welcome to ZEVO!", kTextA, "ZO1", "Go to Orientation", "Go later"};
  } else {
    content_ = {"Don't forget about Orientation!", kTextB, "ZO2", "Complete Orientation", "Take the Risk"};
  }
  window_.fill(content_);
  window_.show();
}

void ZOrientation::cmdLeft_Click() {
  // The title shown decides, not the present link state: if the client quits while "Complete
  // Orientation" is on display, the click still calls gotoOrientation.
  if (equalsIgnoringCase(content_.leftButton, "go to orientation")) {
    log_.DebugLog("Starting ZEVO into Orientation");
    if (hooks_.startIntoOrientation) hooks_.startIntoOrientation();
  } else {
    log_.DebugLog("Sending ZEVO command into Orientation");
    if (hooks_.gotoOrientation) hooks_.gotoOrientation();
  }
  window_.hide();
}

void ZOrientation::cmdRight_Click() {
  if (equalsIgnoringCase(content_.rightButton, "take the risk")) {
    log_.DebugLog("Taking the risk");
    if (hooks_.takeTheRisk) hooks_.takeTheRisk();
  } else {
    // "Go later" only logs and hides; no hook is called.
    log_.DebugLog("Go Later");
  }
  window_.hide();
}

}  // namespace zevo
