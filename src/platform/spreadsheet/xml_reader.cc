#include "platform/spreadsheet/xml_reader.h"

#include <expat.h>

#include <cstring>

#include "platform/spreadsheet/automation_error.h"

namespace rukal {

struct XmlReader::Parser {
  XML_Parser p;
};

namespace {

XmlNs classify(std::string_view uri) {
  if (uri == "http://schemas.openxmlformats.org/spreadsheetml/2006/main" ||
      uri == "http://purl.oclc.org/ooxml/spreadsheetml/main")
    return XmlNs::Main;
  if (uri == "http://schemas.openxmlformats.org/officeDocument/2006/relationships" ||
      uri == "http://purl.oclc.org/ooxml/officeDocument/relationships")
    return XmlNs::Relationships;
  if (uri == "http://schemas.openxmlformats.org/package/2006/relationships") return XmlNs::PackageRelationships;
  return XmlNs::Other;
}

}  // namespace

const char* XmlAttributes::get(std::string_view local, XmlNs ns) const {
  for (int i = 0; raw_[i]; i += 2) {
    std::string_view name;
    if (reader_.resolve(raw_[i], name, true) == ns && name == local) return raw_[i + 1];
  }
  return nullptr;
}

void XmlAttributes::letters(const char* out[26]) const {
  for (int i = 0; raw_[i]; i += 2) {
    const char* name = raw_[i];
    if (name[0] >= 'a' && name[0] <= 'z' && name[1] == '\0') out[name[0] - 'a'] = raw_[i + 1];
  }
}

XmlNs XmlReader::lookup(std::string_view prefix) const {
  if (prefix.empty()) return defaultNs_;
  for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it)
    if (it->prefix == prefix) return it->ns;
  return XmlNs::Other;
}

XmlNs XmlReader::resolve(const char* name, std::string_view& local, bool attribute) const {
  const char* colon = std::strchr(name, ':');
  if (!colon) {
    local = name;
    return attribute ? XmlNs::Other : lookup("");
  }
  local = colon + 1;
  return lookup(std::string_view(name, static_cast<size_t>(colon - name)));
}

XmlReader::XmlReader(XmlHandler& handler, std::string part, bool wantText)
    : parser_(new Parser{XML_ParserCreate(nullptr)}), handler_(handler), part_(std::move(part)) {
  if (!parser_->p) workbookFault("out of memory reading " + part_);
  XML_SetUserData(parser_->p, this);
  XML_SetElementHandler(parser_->p, onStart, onEnd);
  if (wantText) XML_SetCharacterDataHandler(parser_->p, onText);
  XML_SetStartDoctypeDeclHandler(parser_->p, onDoctype);
  // No external entity or DTD is ever fetched.
  XML_SetParamEntityParsing(parser_->p, XML_PARAM_ENTITY_PARSING_NEVER);
}

XmlReader::~XmlReader() { XML_ParserFree(parser_->p); }

// The handlers never let an exception cross expat: a fault is kept and the parse
// stopped, and feed() throws it once expat has returned.
template <typename F>
void XmlReader::guarded(F&& f) {
  if (!fault_.empty()) return;
  try {
    f();
  } catch (const WorkbookFault& fault) {
    fault_ = fault.text.empty() ? "the workbook part " + part_ + " cannot be read" : fault.text;
    XML_StopParser(parser_->p, XML_FALSE);
  } catch (...) {
    fault_ = "the workbook part " + part_ + " is too large to read";
    XML_StopParser(parser_->p, XML_FALSE);
  }
}

void XmlReader::rebind() {
  defaultNs_ = XmlNs::Other;
  for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it) {
    if (it->prefix.empty()) {
      defaultNs_ = it->ns;
      break;
    }
  }
}

void XmlReader::onStart(void* self, const char* name, const char** attrs) {
  auto* r = static_cast<XmlReader*>(self);
  r->event_ = true;
  r->guarded([&] {
    ++r->depth_;
    for (int i = 0; attrs[i]; i += 2) {
      const char* a = attrs[i];
      if (a[0] != 'x' || std::strncmp(a, "xmlns", 5) != 0) continue;
      if (a[5] == '\0') r->bindings_.push_back(Binding{"", classify(attrs[i + 1]), r->depth_});
      else if (a[5] == ':') r->bindings_.push_back(Binding{a + 6, classify(attrs[i + 1]), r->depth_});
      r->rebind();
    }
    std::string_view local;
    XmlNs ns = r->resolve(name, local, false);
    r->handler_.start(ns, local, XmlAttributes(attrs, *r));
  });
}

void XmlReader::onEnd(void* self, const char* name) {
  auto* r = static_cast<XmlReader*>(self);
  r->event_ = true;
  r->guarded([&] {
    std::string_view local;
    XmlNs ns = r->resolve(name, local, false);
    r->handler_.end(ns, local);
    bool popped = false;
    while (!r->bindings_.empty() && r->bindings_.back().depth == r->depth_) {
      r->bindings_.pop_back();
      popped = true;
    }
    if (popped) r->rebind();
    --r->depth_;
  });
}

void XmlReader::onText(void* self, const char* s, int len) {
  auto* r = static_cast<XmlReader*>(self);
  r->event_ = true;
  r->guarded([&] { r->handler_.text(std::string_view(s, static_cast<size_t>(len))); });
}

void XmlReader::onDoctype(void* self, const char*, const char*, const char*, int) {
  auto* r = static_cast<XmlReader*>(self);
  r->doctype_ = true;
  XML_StopParser(r->parser_->p, XML_FALSE);
}

void XmlReader::feed(const char* data, size_t n, bool final) {
  // expat takes an int length: feed large pieces in slices.
  constexpr size_t kSlice = 1 << 30;
  do {
    size_t piece = n > kSlice ? kSlice : n;
    bool last = final && piece == n;
    event_ = false;
    if (XML_Parse(parser_->p, data, static_cast<int>(piece), last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK)
      failed();
    counted(piece);
    data += piece;
    n -= piece;
  } while (n > 0);
}

char* XmlReader::buffer(size_t n) {
  void* b = XML_GetBuffer(parser_->p, static_cast<int>(n));
  if (!b) workbookFault("out of memory reading " + part_);
  return static_cast<char*>(b);
}

void XmlReader::parseBuffer(size_t n, bool final) {
  event_ = false;
  if (XML_ParseBuffer(parser_->p, static_cast<int>(n), final ? XML_TRUE : XML_FALSE) != XML_STATUS_OK) failed();
  counted(n);
}

void XmlReader::counted(size_t n) {
  // Far more than any tag a spreadsheet program writes, far less than memory allows.
  constexpr size_t kMaxMarkup = 16u << 20;
  sinceEvent_ = event_ ? 0 : sinceEvent_ + n;
  if (sinceEvent_ > kMaxMarkup)
    workbookFault("the workbook part " + part_ + " holds a tag larger than the program accepts");
}

void XmlReader::failed() {
  if (!fault_.empty()) workbookFault(fault_);
  if (doctype_) workbookFault("the workbook part " + part_ + " holds a document type declaration");
  workbookFault("the workbook part " + part_ + " is not well-formed XML (" +
                XML_ErrorString(XML_GetErrorCode(parser_->p)) + ", line " +
                std::to_string(XML_GetCurrentLineNumber(parser_->p)) + ")");
}

}  // namespace rukal
