#!/usr/bin/python3
"""The operator's guide as one HTML page for Windows, where no program
shows Markdown: docs/使用说明.md and its pictures (python3-markdown).

Usage: make-guide.py GUIDE.md OUT.html
"""

import sys

import markdown

TEMPLATE = """<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<title>短信群发器 使用说明</title>
<style>
body {{ font-family: "Microsoft YaHei", SimSun, sans-serif; max-width: 60em; margin: 2em auto; line-height: 1.6; }}
img {{ max-width: 100%; border: 1px solid #ccc; }}
table {{ border-collapse: collapse; }}
td, th {{ border: 1px solid #ccc; padding: 0.3em 0.6em; }}
code, pre {{ background: #f4f4f4; }}
</style>
</head>
<body>
{body}
</body>
</html>
"""


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        body = markdown.markdown(f.read(), extensions=["tables", "fenced_code"])
    with open(sys.argv[2], "w", encoding="utf-8", newline="\r\n") as f:
        f.write(TEMPLATE.format(body=body))


if __name__ == "__main__":
    main()
