"""Prints what python3-ezdxf reads of a DXF file's dimensions, one fact a line: the header's dimension
variables, every dimension style, and each DIMENSION (sorted) with its kind, style, override text, measured
value and the colour indices of its block's lines and texts (ByBlock and ByLayer members left out). For an
angular dimension of two lines it also prints what ezdxf's own dimension of the same lines measures."""
import sys

import ezdxf

KEYS = ['dimtxt', 'dimasz', 'dimexo', 'dimexe', 'dimgap', 'dimtsz', 'dimdec', 'dimclrd', 'dimclre', 'dimclrt']


def value(v):
    return '-' if v is None else ('%.4g' % v if isinstance(v, float) else str(v))


def main(path):
    doc = ezdxf.readfile(path)
    header = ' '.join('%s=%s' % (k, value(doc.header.get('$' + k.upper()))) for k in KEYS)
    print('header style=%s %s' % (doc.header.get('$DIMSTYLE', 'Standard').upper(), header))
    for style in sorted(doc.dimstyles, key=lambda s: s.dxf.name.upper()):
        scale = style.dxf.get('dimscale', 1.0) or 1.0
        print('dimstyle %s scale=%s %s' % (style.dxf.name.upper(), value(scale),
                                             ' '.join('%s=%s' % (k, value(style.dxf.get(k))) for k in KEYS)))
    facts = []
    msp = doc.modelspace()
    for dim in msp.query('DIMENSION'):
        colours = {}
        block = doc.blocks.get(dim.dxf.get('geometry', '')) if dim.dxf.hasattr('geometry') else None
        for member in block or []:
            if member.dxftype() in ('LINE', 'ARC', 'SOLID', 'TEXT', 'MTEXT'):
                part = 'text' if member.dxftype() in ('TEXT', 'MTEXT') else 'line'
                if member.dxf.color not in (0, 256):
                    colours.setdefault(part, set()).add(member.dxf.color)
        kind = dim.dimtype
        measure = dim.get_measurement()
        fact = 'dimension type=%d style=%s text=%r measure=%.4f' % (kind, dim.dxf.dimstyle.upper(),
                                                                   dim.dxf.get('text', '') or '<>', measure)
        fact += ' colors=%s' % ';'.join('%s:%s' % (k, ','.join(map(str, sorted(v)))) for k, v in sorted(colours.items()))
        if kind == 2:
            own = ezdxf.new('R2018').modelspace().add_angular_dim_2l(
                base=dim.dxf.defpoint5, line1=(dim.dxf.defpoint2, dim.dxf.defpoint3),
                line2=(dim.dxf.defpoint4, dim.dxf.defpoint))
            fact += ' ezdxf=%.4f' % own.dimension.get_measurement()
        facts.append(fact)
    for fact in sorted(facts):
        print(fact)


if __name__ == '__main__':
    main(sys.argv[1])
