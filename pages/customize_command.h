// "Customize": the page object of the pages on which a library's managers customise its pages:
// header, footer and logo, the menu switches and optional menu items (collected in a draft of
// the edit session first), the colour and background, and the presets. It reads the request and
// calls the library model's customisation operations; rights are checked by the pages' gate.
#pragma once

#include <span>
#include <string_view>

#include "objstore/dispatch.h"
#include "pages/command_base.h"

class HCGIArgs;
class HDBSystem;
class HObject;
class HResponse;

// Whether address may go into the header's background rule: it passes the link scheme check,
// is not empty, and holds none of the bytes that could end the url() token, the rule or the
// style element (quotes, parentheses, backslash, "<", ">", blanks, control bytes).
bool IsSafeHeaderBackground(std::string_view address);
// The rule ".tv_headbar{background-image: url(<address>);}" and a line feed into page when the
// address IsSafeHeaderBackground; otherwise nothing.
void WriteHeaderBackgroundRule(HResponse& page, std::string_view address);

class HDBCustomizeCommand : public HDBBaseCommand {
public:
    ~HDBCustomizeCommand() override = default;
    // Runs the method of that name (compared without case); another name answers empty.
    // Raises HServerException as each method states.
    const HValue& Call(const char* name, HArgs& args) override;
    // The names Call answers, in the order it compares them.
    static std::span<const char* const> MethodNames();

private:
    // The draft of the request's key "SSID"; kObjectMissing when there is none.
    HObject& RequestDraft();

    // A new draft key of the current slot; its draft takes the request's menu switches and
    // "Menus" (kObjectNotCreated when no draft can be had). Answers the key.
    const HValue& MakeDraftMethod(HArgs& args);
    // Every "MenuOn" that names an optional menu item and is not in the draft's "Menus" yet
    // appended to it.
    const HValue& AddFeatureMethod(HArgs& args);
    // Every "SID" naming a preset of library s0 and not in the draft's "Menus" yet appended.
    const HValue& AddScriptMethod(HArgs& args);
    // Every "MenuOff" removed from the draft's "Menus".
    const HValue& RemoveMethod(HArgs& args);
    // "DID"'s page settings from the request (kNameEmpty for a missing image or text,
    // kUrlSchemeNotAllowed for an address refused; nothing stored then).
    const HValue& SetHeaderMethod(HArgs& args);
    // "DID"'s menu switches and "Menus" from the request.
    const HValue& SetMenuMethod(HArgs& args);
    // "DID"'s icon option "IconOption", colour "Color" and background: with "bg" "Orig" the
    // image "bgURL" (kNameEmpty when it is empty or only "http://"), else the default.
    const HValue& SetDesignMethod(HArgs& args);
    // The header background rule for address s0 (WriteHeaderBackgroundRule).
    const HValue& CustomizeHeaderBgMethod(HArgs& args);
    // A new preset of "DID" from "Name", "Query", "View", "Sort", "Order"; its number.
    const HValue& CreateScriptMethod(HArgs& args);
    // Preset s0 of "DID" takes the same arguments (kObjectMissing when it is not there).
    const HValue& EditScriptMethod(HArgs& args);
    // Preset s0 of "DID" removed (kObjectMissing when it is not there).
    const HValue& DeleteScriptMethod(HArgs& args);
};
