// The XML parse of workbook parts over expat, with namespaces resolved so that any
// prefix a writer chose is accepted, and with document type declarations refused, so
// that no entity is ever expanded.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace rukal {

// The namespaces of workbook parts, transitional and strict.
enum class XmlNs { Other, Main, Relationships, PackageRelationships };

// What a part's reader does with elements and text.
class XmlHandler {
 public:
  virtual ~XmlHandler() = default;
  // An element begins; attrs is expat's list of name/value pairs (names resolved).
  virtual void start(XmlNs ns, std::string_view local, const char** attrs) = 0;
  // An element ends.
  virtual void end(XmlNs ns, std::string_view local) = 0;
  // Character data inside the current element.
  virtual void text(std::string_view) {}
};

class XmlReader {
 public:
  // A reader for one part, named in error texts.
  XmlReader(XmlHandler& handler, std::string part);
  ~XmlReader();
  XmlReader(const XmlReader&) = delete;
  XmlReader& operator=(const XmlReader&) = delete;

  // Parses the next piece of the part (final: the last one); malformed XML raises a
  // WorkbookFault naming the part and the line, and so does a fault of the handler.
  void feed(const char* data, size_t n, bool final);

 private:
  static void onStart(void* self, const char* name, const char** attrs);
  static void onEnd(void* self, const char* name);
  static void onText(void* self, const char* s, int len);
  static void onDoctype(void* self, const char*, const char*, const char*, int);
  template <typename F>
  void guarded(F&& f);
  struct Parser;
  std::unique_ptr<Parser> parser_;
  XmlHandler& handler_;
  std::string part_;
  bool doctype_ = false;
  std::string fault_;
};

// Splits an expat name ("uri|local") into its namespace and local name.
XmlNs splitName(const char* name, std::string_view& local);

// The value of the attribute with the local name in the given namespace (Other: no
// namespace), or null.
const char* attribute(const char** attrs, std::string_view local, XmlNs ns = XmlNs::Other);

}  // namespace rukal
