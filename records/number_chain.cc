// The number writer chain: a digits component, wrapped by the minus-mark and unit decorators in
// the order the mark asks for (parentheses enclose the unit; the other marks stand inside it).
#include "records/number_chain.h"

#include <cmath>
#include <cstdio>

#include "model/field_codec.h"
#include "objstore/dispatch.h"
#include "tktools/url_coding.h"

namespace {

// Turns a double into display text by passing it through linked writers that append to one string.
// The chain's constructor creates the digits writer first, then wrappers that each hold a
// reference to the writer before them. The chain's vector owns them all, and its last element is
// the outermost. Write settles whether a negative value counts as zero, then calls that last
// element, and the calls nest inward until the digits are appended.
constexpr const char* kWhiteTriangle = "\x81\xA2";  // △
constexpr const char* kBlackTriangle = "\x81\xA3";  // ▲

// "%.*f" of x, however long (large magnitudes and decimals have no fixed bound).
std::string Fixed(double x, int32_t decimals) {
    char buffer[64];
    int n = std::snprintf(buffer, sizeof buffer, "%.*f", decimals, x);
    if (n < 0) return std::string();
    // snprintf returns the full length without the terminator, so up to 63 characters fit here.
    // 1e70 at 0 decimals needs 71 and takes the second pass below.
    if (static_cast<size_t>(n) < sizeof buffer) return std::string(buffer, static_cast<size_t>(n));
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(text.data(), text.size(), "%.*f", decimals, x);
    text.resize(static_cast<size_t>(n));
    return text;
}

// Tells "-0.01" (true) from "-0.00" (false). Text without digits, such as "-inf", also gives
// false, so the caller must rule out non-finite numbers itself.
bool HasNonZeroDigit(const std::string& text) {
    for (char c : text)
        if (c >= '1' && c <= '9') return true;
    return false;
}

class HDBNormalNumberValueViewerComponent : public HDBNumberValueViewerComponent {
public:
    explicit HDBNormalNumberValueViewerComponent(int32_t decimals) : m_decimals(decimals) {}
    void Write(double x, std::string& out) const override { out += Fixed(x, m_decimals); }

private:
    int32_t m_decimals;
};

class HDBCommaNumberValueViewerComponent : public HDBNumberValueViewerComponent {
public:
    explicit HDBCommaNumberValueViewerComponent(int32_t decimals) : m_decimals(decimals) {}
    void Write(double x, std::string& out) const override {
        // Rounding comes before grouping: 999.5 at 0 decimals is already "1000" when the
        // separators are placed.
        std::string fixed = Fixed(x, m_decimals);
        HString text(fixed.data(), static_cast<int32_t>(fixed.size()));
        InsertThousandsSeparators(text);
        out.append(text.GetText(), static_cast<size_t>(text.GetLength()));
    }

private:
    int32_t m_decimals;
};

class HDBNumberValueViewerDecorator : public HDBNumberValueViewerComponent {
public:
    explicit HDBNumberValueViewerDecorator(const HDBNumberValueViewerComponent& inner) : m_inner(inner) {}

protected:
    const HDBNumberValueViewerComponent& m_inner;  // owned by the chain
};

class HDBMinusNumberValueViewerDecorator : public HDBNumberValueViewerDecorator {
public:
    HDBMinusNumberValueViewerDecorator(const HDBNumberValueViewerComponent& inner, int32_t mark)
        : HDBNumberValueViewerDecorator(inner), m_mark(mark) {}
    void Write(double x, std::string& out) const override {
        // Written as a negation so that NaN, which fails every comparison, also takes the unmarked
        // path.
        if (!(x < 0)) {
            m_inner.Write(x, out);
            return;
        }
        switch (m_mark) {
            case kMinusWhiteTriangle:
                out += kWhiteTriangle;
                // The mark replaces the minus sign, so the inner writer gets the positive value.
                m_inner.Write(-x, out);
                return;
            case kMinusBlackTriangle:
                out += kBlackTriangle;
                m_inner.Write(-x, out);
                return;
            case kMinusParentheses:
                out += '(';
                m_inner.Write(-x, out);
                out += ')';
                return;
            // The value stays negative here, and the "-" comes from the digits writer's own
            // formatting.
            default: m_inner.Write(x, out); return;
        }
    }

private:
    int32_t m_mark;
};

class HDBUnitNumberValueViewerDecorator : public HDBNumberValueViewerDecorator {
public:
    HDBUnitNumberValueViewerDecorator(const HDBNumberValueViewerComponent& inner, int32_t position, const HString& unit)
        : HDBNumberValueViewerDecorator(inner), m_position(position) {
        // Escaped once here: a unit is typed by users. "&" too, so that it shows as itself.
        AppendHtmlEscaped(m_unit, std::string_view(unit.GetText(), static_cast<size_t>(unit.GetLength())), true, false);
    }
    void Write(double x, std::string& out) const override {
        if (m_position == kUnitBefore) out += m_unit;
        m_inner.Write(x, out);
        if (m_position == kUnitAfter) out += m_unit;
    }

private:
    int32_t m_position;
    std::string m_unit;
};

}  // namespace

int32_t MinusMarkFromName(const char* name) {
    if (IsName(name, "Triangle1")) return kMinusWhiteTriangle;
    if (IsName(name, "Triangle2")) return kMinusBlackTriangle;
    if (IsName(name, "Parentheses")) return kMinusParentheses;
    return kMinusSign;
}

HDBNumberValueChain::HDBNumberValueChain(const HDBNumberValueFormat& format) : m_decimals(format.GetDecimals()) {
    auto add = [this](std::unique_ptr<HDBNumberValueViewerComponent> element) -> const HDBNumberValueViewerComponent& {
        // Growing the vector moves only the unique_ptrs, not the writers they own, so references
        // held by earlier decorators stay valid.
        m_elements.push_back(std::move(element));
        return *m_elements.back();
    };
    const HDBNumberValueViewerComponent* head =
        format.GetComma() ? &add(std::make_unique<HDBCommaNumberValueViewerComponent>(m_decimals))
                          : &add(std::make_unique<HDBNormalNumberValueViewerComponent>(m_decimals));
    const int32_t position = format.GetUnitPosition();
    auto addUnit = [&] {
        if (position != kUnitNone)
            head = &add(std::make_unique<HDBUnitNumberValueViewerDecorator>(*head, position, format.GetUnit()));
    };
    // For -5 with a unit "kg" after it, this branch gives "(5kg)". With "kg" before it, the other
    // branch gives "kg-5" for the plain sign.
    if (format.GetMinusMark() == kMinusParentheses) {
        addUnit();
        head = &add(std::make_unique<HDBMinusNumberValueViewerDecorator>(*head, format.GetMinusMark()));
    } else {
        head = &add(std::make_unique<HDBMinusNumberValueViewerDecorator>(*head, format.GetMinusMark()));
        addUnit();
    }
}

void HDBNumberValueChain::Write(double x, std::string& out) const {
    // The sign follows the text shown: a negative number that shows as zero is zero.
    if (std::signbit(x) && std::isfinite(x) && !HasNonZeroDigit(Fixed(x, m_decimals))) x = 0.0;
    m_elements.back()->Write(x, out);
}
