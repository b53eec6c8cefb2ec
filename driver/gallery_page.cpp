/*
 * Builds the HTML text of a gallery page from sections of examined files, and reads the facts it
 * shows out of BMP headers, S3M headers and the batch log's text. galleryPage joins the page head,
 * the list of problem jobs, the sections and the script into one string. Within a section, several
 * passes share one flag per file: the pass that shows a file sets its flag and later passes skip
 * it, so their order decides how a file appears. File names and read text are escaped on the way
 * in. The script finds its elements by the classes and data attributes written here, so both must
 * change together.
 */
#include "driver/gallery_page.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "codecs/bmp_reader.h"
#include "run/text.h"

namespace qx {

namespace {

// For a path without '/', rfind gives npos and npos + 1 wraps to 0, so the whole path is the name.
std::string upperName(const std::string& path) { return upperCase(path.substr(path.rfind('/') + 1)); }
std::string lowerCase(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}
std::string num(int64_t n) { return std::to_string(n); }

// The digits that end a name's stem ("SP00-012.BMP" gives 12), or -1.
int64_t slotOf(const std::string& upper) {
    // The name must have a dot, since the backward scan starts there. Callers ask only about
    // pictures with BMP facts, whose names end in .BMP.
    const size_t dot = upper.rfind('.');
    size_t start = dot;
    while (start > 0 && upper[start - 1] >= '0' && upper[start - 1] <= '9') --start;
    // No digits before the dot means no slot. The limit of six digits keeps the number far inside
    // what stoll can return, so it cannot throw.
    if (start == dot || dot - start > 6) return -1;
    return std::stoll(upper.substr(start, dot - start));
}

// The contact sheet a picture belongs to: the numbered pictures of a set, by the prefix of its name.
std::string sheetOf(const std::string& upper) {
    // An empty result means the picture belongs to no sheet. A set's prefix alone is not enough:
    // the stem must also end in a number.
    if (slotOf(upper) < 0) return {};
    for (const char* p : {"CHAR", "LETR", "3DSPR-", "3DFNT-"})
        if (startsWith(upper, p)) return p;
    // Here the set's own number is part of the prefix, so each set gets its own sheet:
    // "SP00-012.BMP" has 12 characters with '-' at index 4 and gives "SP00-".
    if (upper.size() == 12 && (startsWith(upper, "SP") || startsWith(upper, "MC")) && upper[4] == '-') return upper.substr(0, 5);
    return {};
}

// A BLOCKS picture counts only inside a subfolder, a TILE- one anywhere. Both sides must be
// multiples of 32, because tileSheetBlock divides them into whole tiles without checking again.
bool tileSheet(const GalleryFile& f) {
    const std::string u = upperName(f.path);
    const bool blocks = startsWith(u, "BLOCKS") && f.path.find('/') != std::string::npos;
    return (blocks || startsWith(u, "TILE-")) && f.bmp && f.bmp->width % 32 == 0 && f.bmp->height % 32 == 0;
}

int scaleOf(const BmpFacts& b) { return pictureScale(b.width, b.height); }

// Gathers the page as one growing string. Nothing is escaped here, so whoever appends a name or
// other read text must escape it first.
struct Page {
    std::string html;
    Page& operator<<(const std::string& s) {
        html += s;
        return *this;
    }
};

// One picture: the BMP itself, lazily, at its scale (a wide one fits the page).
void picture(Page& p, const GalleryFile& f, const std::string& cls = {}) {
    // The path is percent-encoded for the address, while the alt text keeps the readable name and
    // needs only HTML escaping.
    p << "<img src=\"" << htmlEscaped(urlPath(f.path)) << "\" alt=\"" << htmlEscaped(f.path) << "\" loading=\"lazy\"";
    if (!cls.empty()) p << " class=\"" << cls << "\"";
    if (f.bmp) {
        // Giving the size up front lets the browser keep the right space before a lazy picture
        // loads. Without BMP facts the attributes are left out.
        const int s = scaleOf(*f.bmp);
        p << " width=\"" << num(f.bmp->width * s) << "\" height=\"" << num(f.bmp->height * s) << "\"";
        // A picture over 1024 pixels wide is fitted to the page width, unless its class contains
        // "wide", which keeps the size set by the attributes.
        if (f.bmp->width > 1024 && cls.find("wide") == std::string::npos) p << " style=\"width:100%;height:auto\"";
    }
    p << ">";
}

// The caption is inserted as HTML, so callers escape any name in it. data-name is lower-cased
// because the filter script lower-cases what is typed before comparing.
void figure(Page& p, const GalleryFile& f, const std::string& caption, const std::string& cls = "pic") {
    p << "<figure class=\"" << cls << "\" data-name=\"" << htmlEscaped(lowerCase(f.path)) << "\"";
    // A sheet's cells are as wide as their picture (their caption cut to it), so every picture
    // stands on whole pixels.
    if (cls == "cell" && f.bmp) p << " style=\"width:" << num(std::max<int64_t>(f.bmp->width * scaleOf(*f.bmp), 48)) << "px\"";
    p << ">";
    picture(p, f);
    p << "<figcaption>" << caption << "</figcaption></figure>\n";
}

std::string sizeText(const GalleryFile& f) {
    if (!f.bmp) return " <em>(not a BMP this page can read)</em>";
    return " " + num(f.bmp->width) + " x " + num(f.bmp->height);
}

// Slot number -> "h, v" from a sprite offset list (" n : h , v" per slot, n = slot + 1).
std::map<int64_t, std::string> spriteOffsets(const GallerySection& s) {
    std::map<int64_t, std::string> offsets;
    for (const GalleryFile& f : s.files) {
        if (!startsWith(upperName(f.path), "SLIST") || !f.text) continue;
        for (const std::string& line : listLines(Bytes(f.text->begin(), f.text->end()))) {
            // Lines without a colon, or without a comma after it, are headings or other text and
            // are skipped.
            const size_t colon = line.find(':'), comma = line.find(',');
            if (colon == std::string::npos || comma == std::string::npos || comma < colon) continue;
            // The list counts from 1 and slots from 0: " 3 : 5 , 7" is stored under slot 2 as "5,
            // 7". The range test comes before the cast to an integer key, and a later line for the
            // same slot replaces an earlier one.
            const float n = listNumber(line);
            if (n < 1 || n > 100000) continue;
            const auto h = roundedListValue(listNumber(std::string_view(line).substr(colon + 1)));
            const auto v = roundedListValue(listNumber(std::string_view(line).substr(comma + 1)));
            if (h && v) offsets[static_cast<int64_t>(n) - 1] = num(*h) + ", " + num(*v);
        }
    }
    return offsets;
}

// Shows every file of one set that is not shown yet and flags it, so one call from section covers
// the whole set.
void contactSheet(Page& p, const GallerySection& s, const std::string& prefix, std::vector<bool>& shown) {
    // Offsets are matched by slot number alone, from all SLIST files of the section together. A
    // slot without an entry gets just its number as caption.
    const std::map<int64_t, std::string> offsets = spriteOffsets(s);
    p << "<h3>" << htmlEscaped(prefix) << "&hellip; as one sheet</h3><div class=\"sheet\">\n";
    for (size_t i = 0; i < s.files.size(); ++i) {
        const GalleryFile& f = s.files[i];
        // The facts are tested before sheetOf, which relies on a name with a dot.
        if (shown[i] || !f.bmp || sheetOf(upperName(f.path)) != prefix) continue;
        shown[i] = true;
        const int64_t slot = slotOf(upperName(f.path));
        auto o = offsets.find(slot);
        std::string caption = "<b>" + num(slot) + "</b>";
        if (o != offsets.end()) caption += "<br>" + o->second;
        figure(p, f, caption, "cell");
    }
    p << "</div>\n";
}

// A tile sheet with each tile's number over it.
void tileSheetBlock(Page& p, const GalleryFile& f) {
    // The number grid has to use the same scale as the picture. A 256 x 128 sheet is drawn at
    // scale 2, so it has 8 columns and 4 rows of 64-pixel squares, tiles 0 to 31.
    const int s = scaleOf(*f.bmp), side = 32 * s;
    const int64_t cols = f.bmp->width / 32, rows = f.bmp->height / 32;
    p << "<figure class=\"tiles\" data-name=\"" << htmlEscaped(lowerCase(f.path)) << "\"><div class=\"tilebox\">";
    picture(p, f);
    p << "<div class=\"nums\" style=\"grid-template-columns:repeat(" << num(cols) << "," << num(side)
      << "px);grid-auto-rows:" << num(side) << "px\">";
    // The grid fills row by row, which matches the tile numbering: with 8 columns, tile 9 lands in
    // the second row, second column.
    for (int64_t t = 0; t < cols * rows; ++t) p << "<span>" << num(t) << "</span>";
    p << "</div></div><figcaption>" << htmlEscaped(f.path) << sizeText(f) << ", tiles 0 to " << num(cols * rows - 1)
      << "</figcaption></figure>\n";
}

// A level's image with its mask over it on a toggle, and its Tiled map.
void levelBlock(Page& p, const GallerySection& s, const GalleryFile& map, std::vector<bool>& shown) {
    // The three characters after "LEVEL" tie a level's files together: LEVEL100.TMX gives "100",
    // and so LEVEL100.BMP and LMASK100.BMP. Either picture may be absent, and its part is then
    // left out.
    const std::string key = upperName(map.path).substr(5, 3);
    const GalleryFile* image = s.find("LEVEL" + key + ".BMP");
    const GalleryFile* mask = s.find("LMASK" + key + ".BMP");
    // find returns a pointer into s.files, so subtracting the start of the array gives the index
    // of the file's flag. This holds only for pointers into this same section.
    auto mark = [&](const GalleryFile* f) {
        if (f) shown[static_cast<size_t>(f - s.files.data())] = true;
    };
    p << "<div class=\"level\" data-name=\"" << htmlEscaped(lowerCase(map.path)) << "\"><h3>Level "
      << htmlEscaped(upperName(map.path)) << "</h3><p><a href=\"" << htmlEscaped(urlPath(map.path)) << "\">the Tiled map "
      << htmlEscaped(map.path) << "</a>";
    if (!map.note.empty()) p << " (" << htmlEscaped(map.note) << ")";
    p << "</p>\n";
    if (image && image->bmp) {
        mark(image);
        // The toggle needs both the mask picture and the cells read from the map. Without them the
        // level is shown without a button.
        const bool overlay = mask && !map.maskCells.empty();
        if (overlay) p << "<p><button type=\"button\" class=\"masktoggle\">Show the mask</button></p>";
        p << "<figure class=\"pic levelview\" data-name=\"" << htmlEscaped(lowerCase(image->path))
          << "\"><div class=\"levelbox\">";
        picture(p, *image, "levelimg wide");
        // The canvas is sized in the image's own pixels, not scaled ones, because the script draws
        // 32-pixel tiles at cell positions. data-cells holds two hex digits per cell, and
        // data-cols tells where a row of cells ends.
        if (overlay)
            p << "<canvas class=\"maskover\" hidden width=\"" << num(image->bmp->width) << "\" height=\""
              << num(image->bmp->height) << "\" data-cols=\"" << num(image->bmp->width / 32) << "\" data-cells=\""
              << map.maskCells << "\"></canvas>";
        p << "</div><figcaption>" << htmlEscaped(image->path) << sizeText(*image) << "</figcaption></figure>\n";
    }
    // This picture is also the overlay's source: the script looks for the img of class "mask"
    // inside the same level block, so it must stay there under that class.
    if (mask) {
        mark(mask);
        p << "<figure class=\"pic\" data-name=\"" << htmlEscaped(lowerCase(mask->path)) << "\">";
        picture(p, *mask, "mask");
        p << "<figcaption>" << htmlEscaped(mask->path) << sizeText(*mask) << ", the mask of each tile</figcaption></figure>\n";
    }
    p << "</div>\n";
}

// Each colour part has 6 bits, and times 4 it spans 0 to 252: (63, 32, 0) becomes "#fc8000". The
// palette must hold 3 bytes for entry i. Seven characters and the end zero fill the buffer
// exactly.
std::string hexColour(const Bytes& pal, size_t i) {
    char c[8];
    std::snprintf(c, sizeof c, "#%02x%02x%02x", (pal[3 * i] & 63) * 4, (pal[3 * i + 1] & 63) * 4, (pal[3 * i + 2] & 63) * 4);
    return c;
}

// Every distinct palette of the section: the 8-bit pictures' colour tables, the raw PALnnn.BIN ones.
void palettes(Page& p, const GallerySection& s) {
    // Files with the same colours share one entry keyed by the palette's bytes, so a section whose
    // pictures all use one palette shows it once.
    std::map<Bytes, std::vector<std::string>> byColours;
    // Keeps the order in which palettes were first met, which the map would lose by sorting. The
    // pointers to its keys stay good, since a std::map does not move its entries on insertion.
    std::vector<const Bytes*> order;
    for (const GalleryFile& f : s.files) {
        std::optional<Bytes> pal;
        if (f.bmp && f.bmp->palette) pal = f.bmp->palette;
        // A raw palette is taken only at exactly 768 bytes, 256 entries of 3, since the loop below
        // reads that many without checking.
        if (f.text && f.text->size() == 768 && startsWith(upperName(f.path), "PAL")) pal = Bytes(f.text->begin(), f.text->end());
        if (!pal) continue;
        auto [it, added] = byColours.try_emplace(*pal);
        if (added) order.push_back(&it->first);
        it->second.push_back(f.path);
    }
    for (const Bytes* pal : order) {
        const std::vector<std::string>& users = byColours[*pal];
        p << "<div class=\"palette\" data-name=\"" << htmlEscaped(lowerCase(users.front())) << "\"><p>The palette of "
          << htmlEscaped(users.front());
        if (users.size() > 1) p << " and " << num(static_cast<int64_t>(users.size() - 1)) << " more";
        p << "</p><div class=\"swatch\">";
        for (size_t i = 0; i < 256; ++i)
            p << "<i style=\"background:" << hexColour(*pal, i) << "\" title=\"" << num(static_cast<int64_t>(i)) << ": "
              << num((*pal)[3 * i] & 63) << " " << num((*pal)[3 * i + 1] & 63) << " " << num((*pal)[3 * i + 2] & 63) << "\"></i>";
        p << "</div></div>\n";
    }
}

void music(Page& p, const GalleryFile& f) {
    p << "<div class=\"music\" data-name=\"" << htmlEscaped(lowerCase(f.path)) << "\"><h3>" << htmlEscaped(f.path) << "</h3>";
    // A module whose header could not be read still gets its block, so it does not vanish from the
    // page.
    if (!f.s3m) {
        p << "<p>not an S3M module this page can read</p></div>\n";
        return;
    }
    p << "<dl><dt>Title</dt><dd>" << htmlEscaped(f.s3m->title) << "</dd><dt>Length</dt><dd>" << num(f.s3m->orders)
      << " orders</dd><dt>Patterns</dt><dd>" << num(f.s3m->patterns) << "</dd><dt>Samples</dt><dd><ol>";
    for (const std::string& name : f.s3m->samples) p << "<li>" << htmlEscaped(name) << "</li>";
    p << "</ol></dd></dl></div>\n";
}

void otherFiles(Page& p, const GallerySection& s, const std::vector<bool>& shown) {
    // Whatever no pass has flagged ends up here. Raw palette files are among them, because
    // palettes draws their colours without flagging them.
    std::vector<std::string> rest;
    for (size_t i = 0; i < s.files.size(); ++i)
        if (!shown[i]) rest.push_back(s.files[i].path);
    if (rest.empty()) return;
    p << "<details class=\"others\"><summary>" << num(static_cast<int64_t>(rest.size())) << " other files</summary><p>";
    for (size_t i = 0; i < rest.size(); ++i) p << (i ? ", " : "") << htmlEscaped(rest[i]);
    p << "</p></details>\n";
}

void sectionHead(Page& p, const GallerySection& s, const std::vector<LoggedJob>& log) {
    // The section's name for the filter includes its job kinds, so typing a kind finds whole
    // sections as well as typing a game file's name.
    std::string names = lowerCase(s.title);
    for (const std::string& k : s.kinds) names += " " + lowerCase(k);
    p << "<section class=\"game\" data-name=\"" << htmlEscaped(names) << "\"><h2>" << htmlEscaped(s.title) << "</h2>\n";
    for (const LoggedJob& j : log)
        if (j.game == s.title)
            p << "<p class=\"" << (j.status == "ok" ? "ok" : "bad") << "\">" << htmlEscaped(j.what) << ": "
              << htmlEscaped(j.status) << "</p>\n";
}

// Levels go first so that they claim their image and mask before the general picture pass would
// show those as plain figures. Tile sheets and contact sheets follow for the same reason.
void section(Page& p, const GallerySection& s, const std::vector<LoggedJob>& log) {
    sectionHead(p, s, log);
    // Runs parallel to s.files, one flag at the same index, so the files must not be reordered or
    // added to while the section is written.
    std::vector<bool> shown(s.files.size(), false);
    for (const GalleryFile& f : s.files)
        if (startsWith(upperName(f.path), "LEVEL") && lastChars(upperName(f.path), 4) == ".TMX") {
            levelBlock(p, s, f, shown);
            shown[static_cast<size_t>(&f - s.files.data())] = true;
        }
    for (size_t i = 0; i < s.files.size(); ++i)
        if (!shown[i] && tileSheet(s.files[i])) tileSheetBlock(p, s.files[i]), shown[i] = true;
    for (size_t i = 0; i < s.files.size(); ++i) {
        const std::string sheet = s.files[i].bmp ? sheetOf(upperName(s.files[i].path)) : std::string();
        // The first unshown picture of a set triggers the sheet, which flags the others, so the
        // loop passes over them afterwards.
        if (!shown[i] && !sheet.empty()) contactSheet(p, s, sheet, shown);
    }
    p << "<div class=\"pics\">\n";
    for (size_t i = 0; i < s.files.size(); ++i) {
        const GalleryFile& f = s.files[i];
        const std::string ext = lastChars(upperName(f.path), 4);
        if (shown[i]) continue;
        // A .BMP whose header could not be read is shown too, with a note in place of its size.
        if (ext == ".BMP") figure(p, f, htmlEscaped(f.path) + sizeText(f)), shown[i] = true;
        if (ext == ".WAV")
            p << "<figure class=\"sound\" data-name=\"" << htmlEscaped(lowerCase(f.path))
              << "\"><audio controls preload=\"none\" src=\"" << htmlEscaped(urlPath(f.path)) << "\"></audio><figcaption>"
              << htmlEscaped(f.path) << "</figcaption></figure>\n",
                shown[i] = true;
    }
    p << "</div>\n";
    for (size_t i = 0; i < s.files.size(); ++i)
        if (!shown[i] && lastChars(upperName(s.files[i].path), 4) == ".S3M") music(p, s.files[i]), shown[i] = true;
    // Looks at every file again, shown or not, because a picture's palette is extra to the picture
    // itself.
    palettes(p, s);
    // Must come after all passes that set flags, or files shown later would be listed here too.
    otherFiles(p, s, shown);
    p << "</section>\n";
}

// The page's own style, after the one every page of ours shares (kPageStyle).
const char kStyle[] = R"css(
#filter{font-size:1em;padding:.2em .4em;width:20em}
.pics figure{margin:.3em}.pics figcaption,.tiles figcaption,.levelview figcaption{font-size:.85em;color:#aaa}
.sheet{display:flex;flex-wrap:wrap;gap:6px;align-items:flex-end}
.sheet figure{background:#000;padding:2px;text-align:center}
.sheet figcaption{font:11px/13px sans-serif;color:#bbb;white-space:nowrap;overflow:hidden;text-overflow:ellipsis}
.sheet img{display:block;margin:auto}
.tilebox{position:relative;display:inline-block}.tilebox img{display:block}
.nums{position:absolute;left:0;top:0;display:grid;pointer-events:none}
.nums span{font-size:10px;color:#fff;background:rgba(0,0,0,.55);align-self:start;justify-self:start;padding:0 2px}
.levelview{display:block}.levelbox{position:relative}.levelbox img{display:block}
.maskover{position:absolute;left:0;top:0;width:100%;height:100%}
.swatch{display:grid;grid-template-columns:repeat(32,14px);grid-auto-rows:14px;gap:1px}.swatch i{display:block}
.palette p{margin:.5em 0 .2em;font-size:.85em;color:#aaa}
.music dt{font-weight:bold}.music dd{margin:0 0 .3em 1em}
.others{font-size:.85em;color:#aaa;margin:.5em 0}
)css";

// The filter shows everything in a section whose own name matches; otherwise it shows matching
// elements and hides the section if there are none. The overlay is drawn at the first click and
// marked as drawn, so later clicks only show or hide it. A lazy mask may not be loaded yet, so it
// is switched to eager and drawn on its load event. In a mask 8 tiles wide, cell "0a" is tile 10
// and is copied from x 64, y 32; "ff" draws nothing.
const char kScript[] = R"js(
(function(){
var box=document.getElementById('filter');
box.addEventListener('input',function(){
  var t=box.value.trim().toLowerCase();
  document.querySelectorAll('section.game').forEach(function(s){
    var own=!t||s.dataset.name.indexOf(t)>=0,any=false;
    s.querySelectorAll('[data-name]').forEach(function(f){
      var show=own||f.dataset.name.indexOf(t)>=0;f.hidden=!show;any=any||show;});
    s.hidden=!(own||any);});
});
function drawMask(view,cv){
  var mask=view.parentNode.querySelector('img.mask');
  var go=function(){
    var ctx=cv.getContext('2d'),cells=cv.dataset.cells,cols=+cv.dataset.cols,mcols=Math.floor(mask.naturalWidth/32);
    ctx.globalAlpha=0.65;
    for(var i=0;i<cells.length/2;i++){
      var t=parseInt(cells.substr(2*i,2),16);if(t===255)continue;
      ctx.drawImage(mask,(t%mcols)*32,Math.floor(t/mcols)*32,32,32,(i%cols)*32,Math.floor(i/cols)*32,32,32);}
    cv.dataset.drawn='1';cv.hidden=false;};
  if(mask.complete&&mask.naturalWidth)go();else{mask.loading='eager';mask.addEventListener('load',go,{once:true});}
}
document.querySelectorAll('button.masktoggle').forEach(function(b){
  b.addEventListener('click',function(){
    var level=b.closest('.level'),view=level.querySelector('.levelview'),cv=level.querySelector('canvas.maskover');
    var on=cv.hidden;b.textContent=on?'Hide the mask':'Show the mask';
    if(on&&!cv.dataset.drawn)drawMask(view,cv);else cv.hidden=!on;});
});
})();
)js";

}  // namespace

namespace {

// The style every page of ours starts with: dark, pictures scaled without smoothing.
const char kPageStyle[] = R"css(
body{font:14px/1.4 sans-serif;margin:0 1em 2em;background:#1d1f21;color:#ddd}
header{position:sticky;top:0;background:#1d1f21;padding:.5em 0;z-index:2;border-bottom:1px solid #444}
h1{font-size:1.3em;margin:.2em 0}h2{font-size:1.15em;margin:1.2em 0 .3em;color:#fff}h3{font-size:1em;margin:.8em 0 .3em}
a{color:#8cf}.bad{color:#f88}.ok{color:#8c8;margin:0}
img,canvas{image-rendering:pixelated;image-rendering:crisp-edges}
[hidden]{display:none!important}
figure{margin:0;display:inline-block;vertical-align:top}
)css";

}  // namespace

// Returns the page up to the open body, and the caller closes it. The title is escaped here, so it
// is passed in raw, while ownStyle goes in unchanged after the shared style and can override it.
// The policy admits pictures and sound from the page's own origin or from file:, which opening
// from disk needs, and only inline style and script.
std::string pageStart(const std::string& title, const std::string& ownStyle) {
    return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
           "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src 'self' file:; "
           "media-src 'self' file:; style-src 'unsafe-inline'; script-src 'unsafe-inline'\">"
           "<title>" +
           htmlEscaped(title) + "</title><style>" + kPageStyle + ownStyle + "</style></head><body>\n";
}

// Doubles a picture only when both sides are at most 256: 256 x 256 is shown at 512 x 512, but 257
// x 10 stays as it is.
int pictureScale(int64_t width, int64_t height) { return width <= 256 && height <= 256 ? 2 : 1; }

// Works in a single pass over the input, so the '&' of an inserted entity is not escaped again.
// Both kinds of quote are replaced, so the result fits an attribute quoted either way.
std::string htmlEscaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string urlPath(const std::string& path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    // The bytes are taken as unsigned so that one above 127 gives valid indexes into the hex
    // digits. '#', byte 0x23, becomes "%23".
    for (unsigned char c : path) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                           c == '_' || c == '~' || c == '/';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string galleryPage(const std::string& folderName, const std::vector<GallerySection>& sections,
                        const std::vector<LoggedJob>& log) {
    Page p;
    p.html.reserve(1 << 20);
    // The folder name goes raw to pageStart, which escapes it for the title, but has to be escaped
    // here for the heading.
    p << pageStart("QORVEX gallery of " + folderName, kStyle) << "<header><h1>QORVEX gallery of " << htmlEscaped(folderName)
      << "</h1>"
      << "<input id=\"filter\" type=\"search\" placeholder=\"Filter by file name\" aria-label=\"Filter\"></header>\n";
    // Collects all jobs that ended neither "ok" nor "unchanged". A job whose end was never logged
    // has an empty status and is listed too.
    std::vector<const LoggedJob*> problems;
    for (const LoggedJob& j : log)
        if (j.status != "ok" && j.status != "unchanged") problems.push_back(&j);
    if (!problems.empty()) {
        p << "<section id=\"problems\"><h2>Failed or skipped</h2><ul>\n";
        for (const LoggedJob* j : problems)
            p << "<li class=\"bad\">" << htmlEscaped(j->game) << " (" << htmlEscaped(j->what) << "): " << htmlEscaped(j->status)
              << "</li>\n";
        p << "</ul></section>\n";
    }
    for (const GallerySection& s : sections) section(p, s, log);
    // The script comes last in the body because it looks up the filter box and the buttons as soon
    // as it runs.
    p << "<script>" << kScript << "</script>\n</body></html>\n";
    return p.html;
}

std::vector<LoggedJob> parseBatchLog(const std::string& text) {
    std::vector<LoggedJob> jobs;
    // While this is set, the next marked line is taken as the end of the last job, whatever it
    // says. It is set only when a job is added, so jobs.back() exists then.
    bool open = false;  // a job's header was read, its status line not yet
    for (const std::string& line : listLines(Bytes(text.begin(), text.end()))) {
        if (!startsWith(line, "==== ")) continue;
        const std::string rest = line.substr(5);
        if (open) {  // the job's end: its status and time, "ok (0.01 s)"
            // The search goes from the end, so only the time is cut off and an earlier " (" inside
            // a failure's text is kept.
            const size_t time = rest.rfind(" (");
            jobs.back().status = time == std::string::npos ? rest : rest.substr(0, time);
            open = false;
            continue;
        }
        // A job, "GAME (WHAT): qorvex DROP", or a note of a game file no job ran for, "GAME (WHAT): STATUS".
        const size_t paren = rest.find(" ("), close = rest.find("): ", paren == std::string::npos ? 0 : paren);
        if (paren == std::string::npos || close == std::string::npos) continue;
        // For "A.B (map): skipped", paren is 3 and close is 8, which gives the game "A.B", the job
        // "map" and the status "skipped".
        LoggedJob j{rest.substr(0, paren), rest.substr(paren + 2, close - paren - 2), rest.substr(close + 3)};
        // A status starting with "qorvex " is the command the job ran, not a result. It is cleared
        // and filled in from the job's end line.
        open = startsWith(j.status, "qorvex ");
        if (open) j.status.clear();
        jobs.push_back(std::move(j));
    }
    return jobs;
}

std::optional<BmpFacts> bmpFacts(ByteFile& f) {
    if (f.byteAt(0) != 'B' || f.byteAt(1) != 'M' || !f.holds(0, 26)) return std::nullopt;
    BmpFacts b;
    const uint32_t info = f.u32At(14);
    // The size of the info header tells its form: 12 is the old one with 16-bit sides, 40 or more
    // has signed 32-bit sides. Other sizes leave both sides 0 and are refused below.
    if (info == 12) {
        b.width = f.u16At(18);
        b.height = f.u16At(20);
    } else if (info >= 40) {
        b.width = static_cast<int32_t>(f.u32At(18));
        b.height = static_cast<int32_t>(f.u32At(22));
        // A negative height means the rows are stored from the top down, and the size is the same
        // without the sign. The 64-bit field can negate even the lowest 32-bit value.
        if (b.height < 0) b.height = -b.height;
    }
    if (b.width <= 0 || b.height <= 0 || b.width > 65535 || b.height > 65535) return std::nullopt;
    b.palette = bitmapPaletteOf(f);
    return b;
}

std::optional<S3mFacts> s3mFacts(ByteFile& f) {
    const Bytes sig = f.read(44, 4);
    if (std::string(sig.begin(), sig.end()) != "SCRM") return std::nullopt;
    S3mFacts m;
    const Bytes title = f.read(0, 28);
    m.title.assign(title.begin(), std::find(title.begin(), title.end(), 0));
    // The counts come from the file, so they are clamped before they serve as loop limits and
    // offsets. A negative count becomes 0.
    const int orders = std::clamp<int>(f.s16At(32), 0, 256), instruments = std::clamp<int>(f.s16At(34), 0, 99);
    m.patterns = std::clamp<int>(f.s16At(36), 0, 256);
    for (int i = 0; i < orders; ++i) {
        const uint8_t o = f.byteAt(96 + i);
        // 255 ends the song and 254 is a marker that plays nothing: the orders 0, 1, 254, 2, 255
        // count as 3.
        if (o == 255) break;
        if (o != 254) ++m.orders;
    }
    for (int i = 0; i < instruments; ++i) {
        // The table of 16-bit instrument positions follows the whole order list, so its offset
        // uses the stored order count, not the shorter song length in m.orders. Positions are in
        // units of 16 bytes: a word of 16 means byte 256.
        const int64_t at = int64_t{f.u16At(96 + orders + 2 * i)} * 16;
        // An instrument whose name would lie past the end of the file is left out, so the list can
        // be shorter than the count in the header.
        if (!f.holds(at + 48, 28)) continue;
        const Bytes name = f.read(at + 48, 28);
        m.samples.emplace_back(name.begin(), std::find(name.begin(), name.end(), 0));
    }
    return m;
}

}  // namespace qx
