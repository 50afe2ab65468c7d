#!/usr/bin/env bash
# Installs the Debian packages that the build, tests, benchmarks and fuzzers need, only those missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config python3
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang libclang-rt-14-dev clang-format
  zlib1g-dev libsqlite3-dev libboost-dev
  libpng-dev libjpeg62-turbo-dev fonts-nanum fonts-dejavu-core  # PDF writer: images and embedded fonts
  libfreetype-dev libfontconfig-dev  # PDF plot: outlines of installed fonts for characters the embedded fonts lack
  qpdf poppler-utils mupdf-tools python3-pil python3-fonttools imagemagick  # PDF writer tests: checks and fixtures
  libcairo2-dev libfontconfig-dev  # the renderer's image backend and its tests
  qemu-user  # emulated processors without AVX2 / AVX-512 for the SIMD dispatch tests
  python3-ezdxf  # independent DXF reader and writer: test drawings and the DXF parse benchmark
  python3-matplotlib  # ezdxf's drawing add-on: the reference pictures of the ink comparison
  python3-numpy  # the NumPy reference of the leak-screen flood: differential test and benchmark peer
  python3-shapely  # the area table checked against shapely's is_simple and polygonize
  librsvg2-bin libxml2-utils adwaita-icon-theme time  # SVG import checked against rsvg and xmllint
  locales  # a decimal-comma locale for the tests of C-locale number reading
  libx11-dev libxft-dev libfontconfig-dev libcairo2-dev  # the GUI program
  pngcheck libpng-dev  # review PNG captures checked and decoded by an independent reader
  xvfb x11-apps x11-utils xdotool xclip imagemagick  # GUI tests: a private X server, xprop, screenshots, clipboard
  libxdamage-dev  # GUI tests: every frame the program copies to its window, through the X DAMAGE extension
  tesseract-ocr  # GUI tests: the texts a person reads in a screenshot
  zenity  # the GUI program's file dialog, and its process test
  faketime libfaketime  # GUI autosave test: the program's clocks sped up, so twenty minutes pass in twelve seconds
  libcurl4-openssl-dev  # the GUI's notice feed and update check over HTTPS
  openssl  # HTTPS feed tests: their own certificate authority and server certificate
  git  # the version store's benchmark runs git beside it
  strace  # the DWG bridge test reads the argument vector the kernel sees
  fonts-noto-cjk xfonts-base  # UI fonts: the Hangul-capable fallback family and the X core "fixed" font
  fonts-cantarell  # resource import tests: a real OpenType (.otf) font
  python3-fitz  # PDF and AI artwork import: tools/pdf_ai_import.py reads PDF through PyMuPDF
  python3-cairo libtasn1-doc shared-mime-info  # artwork import tests: PDFs of known shapes, PDFs Debian ships
  cups-daemon cups-client cups-filters printer-driver-cups-pdf ghostscript  # printing: a private cupsd, lp, cups-pdf
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node.js and npm run the DWG bridge and the MCP SDK client test (their packages are pinned by lock files and
# installed by `npm ci`). Checked by command, not by package, since a Node.js from another source brings its own npm.
command -v node >/dev/null && command -v npm >/dev/null || missing+=(nodejs npm)
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The DWG bridge's packages (LibreDWG as WebAssembly), pinned by tools/dwgbridge/package-lock.json.
bash "$(dirname "$0")/npm-ci.sh" "$(dirname "$0")/../tools/dwgbridge"
# The 3DM bridge's rhino3dm (openNURBS in WebAssembly), pinned by tools/3dmbridge/package-lock.json.
bash "$(dirname "$0")/npm-ci.sh" "$(dirname "$0")/../tools/3dmbridge"
