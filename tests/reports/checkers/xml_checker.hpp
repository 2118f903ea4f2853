// A well-formedness checker for the XML the reports write: an optional XML declaration, one
// root element with attributes, character data, references and CDATA sections. Comments,
// processing instructions and document type declarations are outside that subset and rejected.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quarrow::testing {

struct XmlElement {
    std::string name;
    // Values as an XML processor reports them: references replaced, literal white space
    // normalised to blanks.
    std::vector<std::pair<std::string, std::string>> attributes;
    // The element's own character data, CDATA sections and references, in document order.
    std::string text;
    std::vector<XmlElement> children;

    // The value of the attribute, or nothing.
    std::optional<std::string> attribute(std::string_view key) const;
};

struct XmlParse {
    std::optional<XmlElement> root;  // present exactly when the document is well-formed
    std::string error;               // why it is not, with the byte offset
};

// Parses the document, after the line-end normalisation of XML (CR LF and a lone CR read as LF).
XmlParse parse_xml(std::string_view document);

}  // namespace quarrow::testing
