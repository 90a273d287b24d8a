#include "output/markdown_html.hpp"

#include "base/xml_text.hpp"
#include "output/heading_anchor.hpp"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <map>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

namespace zpk::host {

namespace {

// cmark's default options: raw HTML and dangerous link addresses are left out (safe mode).
constexpr int kOptions = CMARK_OPT_DEFAULT;

struct ParserFree {
    void operator()(cmark_parser *parser) const { cmark_parser_free(parser); }
};
struct NodeFree {
    void operator()(cmark_node *node) const { cmark_node_free(node); }
};
struct IterFree {
    void operator()(cmark_iter *iter) const { cmark_iter_free(iter); }
};
using Parser = std::unique_ptr<cmark_parser, ParserFree>;
using Node = std::unique_ptr<cmark_node, NodeFree>;
using Iter = std::unique_ptr<cmark_iter, IterFree>;

// The HTML cmark renders for `node` and what it holds.
std::string renderedHtml(cmark_node *node, cmark_llist *extensions) {
    char *html = cmark_render_html(node, kOptions, extensions);
    if (html == nullptr) throw std::bad_alloc();
    std::string text(html);
    cmark_get_default_mem_allocator()->free(html);
    return text;
}

// The words of a heading as its reader sees them: its text and code, without the markup.
std::string plainText(cmark_node *heading) {
    std::string text;
    Iter iter(cmark_iter_new(heading));
    for (cmark_event_type event; (event = cmark_iter_next(iter.get())) != CMARK_EVENT_DONE;) {
        cmark_node *node = cmark_iter_get_node(iter.get());
        const cmark_node_type type = cmark_node_get_type(node);
        if (event == CMARK_EVENT_ENTER && (type == CMARK_NODE_TEXT || type == CMARK_NODE_CODE)) {
            text += cmark_node_get_literal(node);
        }
    }
    return text;
}

// Each heading replaced by a block of its own HTML, the opening tag given the heading's anchor. A
// heading repeated (each entry's "Formula") gets -1, -2, ... as on GitHub.
void anchorHeadings(cmark_node *document, cmark_llist *extensions) {
    std::vector<cmark_node *> headings;
    {
        Iter iter(cmark_iter_new(document));
        for (cmark_event_type event; (event = cmark_iter_next(iter.get())) != CMARK_EVENT_DONE;) {
            cmark_node *node = cmark_iter_get_node(iter.get());
            if (event == CMARK_EVENT_ENTER && cmark_node_get_type(node) == CMARK_NODE_HEADING) headings.push_back(node);
        }
    }
    std::map<std::string, std::size_t> anchorCounts;
    for (cmark_node *heading : headings) {
        std::string anchor = headingAnchor(plainText(heading));
        const std::size_t repeats = anchorCounts[anchor]++;
        if (repeats > 0) anchor += "-" + std::to_string(repeats);
        // "<hN>...</hN>\n": the tag is three characters after its '<'.
        std::string html = renderedHtml(heading, extensions);
        html.insert(3, " id=\"" + xmlEscaped(anchor) + "\"");
        while (!html.empty() && html.back() == '\n') html.pop_back();
        cmark_node *block = cmark_node_new(CMARK_NODE_CUSTOM_BLOCK);
        if (block == nullptr || !cmark_node_set_on_enter(block, html.c_str()) || !cmark_node_replace(heading, block)) {
            cmark_node_free(block);
            throw std::runtime_error("cannot give a heading its anchor");
        }
        cmark_node_free(heading);
    }
}

constexpr char kStyle[] =
    "body{font-family:system-ui,'Segoe UI',sans-serif;max-width:60em;margin:2em auto;padding:0 1em;"
    "line-height:1.45;color:#1d2127}"
    "code,pre{font-family:Consolas,'DejaVu Sans Mono',monospace;font-size:90%}"
    "pre{background:#f4f5f7;padding:.6em .8em;overflow-x:auto}"
    "table{border-collapse:collapse;margin:.6em 0}th,td{border:1px solid #d0d4da;padding:.25em .6em;"
    "text-align:left;vertical-align:top}"
    "img{max-width:100%;border:1px solid #e2e5e9}h2{margin-top:2em;border-bottom:1px solid #d0d4da}";

}  // namespace

std::string htmlOfMarkdown(const std::string &markdown) {
    // Registers the extensions once in cmark's own table; later calls find them there.
    cmark_gfm_core_extensions_ensure_registered();
    Parser parser(cmark_parser_new(kOptions));
    if (!parser) throw std::bad_alloc();
    cmark_syntax_extension *table = cmark_find_syntax_extension("table");
    if (table == nullptr || !cmark_parser_attach_syntax_extension(parser.get(), table)) {
        throw std::runtime_error("cmark-gfm has no table extension");
    }
    cmark_parser_feed(parser.get(), markdown.data(), markdown.size());
    Node document(cmark_parser_finish(parser.get()));
    if (!document) throw std::bad_alloc();
    cmark_llist *extensions = cmark_parser_get_syntax_extensions(parser.get());
    anchorHeadings(document.get(), extensions);
    return renderedHtml(document.get(), extensions);
}

std::string htmlPage(const std::string &title, const std::string &markdown) {
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + xmlEscaped(title) +
           "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n" + htmlOfMarkdown(markdown) +
           "</body>\n</html>\n";
}

}  // namespace zpk::host
