-- Tables of one academy database, as the student client uses them.
-- Loaded into an empty database (the caller chooses it); creates no database
-- and names none, so tests can load it into databases of their own.
--
-- Conventions:
-- * Text is EUC-KR (euckr); the client connects with that character set.
-- * Columns whose values the client writes as "integer text" that may be
--   empty (figures, minutes, sizes) are VARCHAR: the server runs in strict
--   mode, where '' would be refused by an integer column.
-- * Keys and flags that statements compare with unquoted numbers
--   (m_type1=1, m_view=1, m_stu_type=1, m_type >= 5) are integers, so that
--   the comparison is numeric and an index on them stays usable.
-- * Keys compared with quoted text (m_members='5', m_reid='5') are integers
--   too; the server turns the constant into a number once.
-- * coach and members have no m_type1, m_type4, m_seid, m_reid, m_view or
--   m_members column, and config_stu_level no m_id, m_pw or m_stu_type:
--   the joins name those columns without a table prefix.

-- Students. Maintained by the academy; the client only reads them at login.
CREATE TABLE members (
  m_no        INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  m_academy   VARCHAR(10)  NOT NULL DEFAULT '',
  m_id        VARCHAR(50)  NOT NULL DEFAULT '',
  -- Binary collation: a password must match with its letter case.
  m_pw        VARCHAR(100) CHARACTER SET euckr COLLATE euckr_bin NOT NULL DEFAULT '',
  m_stu_type  INT NOT NULL DEFAULT 1,
  m_stu_level INT NOT NULL DEFAULT 1,
  m_name      VARCHAR(50)  NOT NULL DEFAULT '',
  m_ftp       VARCHAR(10)  NOT NULL DEFAULT '1',
  -- Login: "... where a.m_academy='N' and m_id='...'".
  KEY members_academy_id (m_academy, m_id)
) ENGINE=InnoDB DEFAULT CHARSET=euckr;

-- Levels. m_no is the level number of members.m_stu_level; m_img names the
-- level picture "level_" + m_img + ".bmp" in the install folder.
CREATE TABLE config_stu_level (
  m_no  INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  m_img VARCHAR(50) NOT NULL DEFAULT ''
) ENGINE=InnoDB DEFAULT CHARSET=euckr;

-- Academy staff; those with m_type 5 or more take messages from students.
CREATE TABLE coach (
  m_no      INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  m_academy VARCHAR(10) NOT NULL DEFAULT '',
  m_type    INT NOT NULL DEFAULT 0,
  m_name    VARCHAR(50) NOT NULL DEFAULT '',
  -- Recipient list: "where m_academy='N' and m_type >= 5 order by m_no asc";
  -- InnoDB appends the primary key, so the rows come out in m_no order.
  KEY coach_academy (m_academy)
) ENGINE=InnoDB DEFAULT CHARSET=euckr;

-- Homework records: one row per student and study day.
CREATE TABLE app_list (
  m_no          INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  m_academy     VARCHAR(10)  NOT NULL DEFAULT '',
  m_members     INT NOT NULL DEFAULT 0,
  m_appdate     DATE NULL DEFAULT NULL,
  m_item1       VARCHAR(100) NULL DEFAULT NULL,
  m_item1_time  VARCHAR(20)  NULL DEFAULT NULL,
  m_item12      VARCHAR(100) NULL DEFAULT NULL,
  m_item12_time VARCHAR(20)  NULL DEFAULT NULL,
  m_item13      VARCHAR(100) NULL DEFAULT NULL,
  m_item13_time VARCHAR(20)  NULL DEFAULT NULL,
  m_item2       VARCHAR(20)  NULL DEFAULT NULL,
  m_item21      VARCHAR(20)  NULL DEFAULT NULL,
  m_item22      VARCHAR(20)  NULL DEFAULT NULL,
  m_item23      VARCHAR(20)  NULL DEFAULT NULL,
  m_item3       VARCHAR(255) NULL DEFAULT NULL,
  m_item4       VARCHAR(255) NULL DEFAULT NULL,
  m_apply1      VARCHAR(255) NULL DEFAULT NULL,
  m_apply2      VARCHAR(255) NULL DEFAULT NULL,
  m_apply3      VARCHAR(255) NULL DEFAULT NULL,
  m_text        TEXT NULL,
  m_date        DATETIME NULL DEFAULT NULL,
  m_modify_date DATETIME NULL DEFAULT NULL,
  -- Homework list: "where m_members='K' order by m_no desc limit O,20"
  -- reads the student's rows backwards along this index, without sorting.
  KEY app_list_members_no (m_members, m_no),
  -- The day's record: "where m_appdate='D' and m_members='K'" (save,
  -- unsaved recordings) and "... m_members ='K' and m_appdate='D'" (after
  -- login).
  KEY app_list_members_appdate (m_members, m_appdate)
) ENGINE=InnoDB DEFAULT CHARSET=euckr;

-- Messages between students and coaches. A "deleted" message keeps its row
-- with m_view 0.
CREATE TABLE mess_list (
  m_no          INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  m_academy     VARCHAR(10) NOT NULL DEFAULT '',
  m_seid        INT NULL DEFAULT NULL,
  -- Left out of the insert when the student chose no recipient.
  m_reid        INT NULL DEFAULT NULL,
  m_type1       TINYINT NOT NULL DEFAULT 0,
  m_type2       TINYINT NOT NULL DEFAULT 0,
  m_type3       TINYINT NOT NULL DEFAULT 0,
  m_type4       TINYINT NOT NULL DEFAULT 0,
  m_title       TEXT NULL,
  m_text        TEXT NULL,
  m_file1       VARCHAR(255) NULL DEFAULT NULL,
  m_file1name   VARCHAR(255) NULL DEFAULT NULL,
  m_size1       VARCHAR(20)  NULL DEFAULT NULL,
  m_date        DATETIME NULL DEFAULT NULL,
  -- Stays NULL until the recipient first opens the message.
  m_modify_date DATETIME NULL DEFAULT NULL,
  m_view        TINYINT NOT NULL DEFAULT '1',
  -- Received list: "where m_type1=1 and m_reid='K' and ... and m_view=1
  -- order by m_no desc limit O,20": equalities on the first three columns,
  -- then the rows in m_no order.
  KEY mess_list_received (m_reid, m_type1, m_view, m_no),
  -- Sent list: "where m_type4=1 and m_seid='K' ... order by m_no desc".
  KEY mess_list_sent (m_seid, m_type4, m_no)
) ENGINE=InnoDB DEFAULT CHARSET=euckr;

-- Study materials. m_level lists the levels that see a material, as level
-- numbers separated by "|".
CREATE TABLE da_list (
  m_no        INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  m_academy   VARCHAR(10)  NOT NULL DEFAULT '',
  m_level     VARCHAR(255) NOT NULL DEFAULT '',
  m_title     VARCHAR(255) NOT NULL DEFAULT '',
  m_file1     VARCHAR(255) NOT NULL DEFAULT '',
  m_file2     VARCHAR(255) NOT NULL DEFAULT '',
  m_file3     VARCHAR(255) NOT NULL DEFAULT '',
  m_file1name VARCHAR(255) NOT NULL DEFAULT '',
  m_file2name VARCHAR(255) NOT NULL DEFAULT '',
  m_file3name VARCHAR(255) NOT NULL DEFAULT '',
  m_size1     VARCHAR(20)  NOT NULL DEFAULT '',
  m_size2     VARCHAR(20)  NOT NULL DEFAULT '',
  m_size3     VARCHAR(20)  NOT NULL DEFAULT '',
  -- Materials list: "where m_academy='N' and <level test> and m_title like
  -- ... order by m_no desc limit O,20": the branch's rows backwards in m_no
  -- order; the level and title tests filter them on the way.
  KEY da_list_academy_no (m_academy, m_no)
) ENGINE=InnoDB DEFAULT CHARSET=euckr;

-- Log of logins.
CREATE TABLE memlog (
  m_no      INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  m_academy VARCHAR(10)  NOT NULL DEFAULT '',
  m_members INT NOT NULL DEFAULT 0,
  m_name    VARCHAR(50)  NULL DEFAULT NULL,
  m_extra   VARCHAR(255) NULL DEFAULT NULL,
  m_date    DATETIME NULL DEFAULT NULL
) ENGINE=InnoDB DEFAULT CHARSET=euckr;

-- The connection's liveness test selects m_no from here; its rows do not
-- matter.
CREATE TABLE _test (
  m_no INT NOT NULL AUTO_INCREMENT PRIMARY KEY
) ENGINE=InnoDB DEFAULT CHARSET=euckr;
INSERT INTO _test () VALUES ();
