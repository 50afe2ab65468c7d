(defun c:x ()
  (command "CIRCLE" (getpoint) 5)
  (foo "unclosed é
